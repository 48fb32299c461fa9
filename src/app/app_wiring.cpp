#include "app/app_wiring.h"

#include "pages/dynamic_DTCpage.h"
#include "pages/dynamic_live.h"
#include "pages/dynamic_sensor_loader.h"
#include "pages/info_page.h"
#include "settings/login.h"
#include "settings/settings.h"
#include "ui/form.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"

#include <QPointer>
#include <QWidget>

namespace diag {
namespace {

// The controllers live as long as the window: it owns them.
template <typename T>
QPointer<T> owned_by(QWidget* window, T* controller) {
  if (!controller->parent()) controller->setParent(window);
  return QPointer<T>(controller);
}

}  // namespace

ShellHooks make_hooks(QWidget* window, Form& form, NavigationGate& gate, Publisher& client, const DevicePaths& paths) {
  Form* ui = &form;
  Publisher* pub = &client;

  QPointer<DynamicSensorLoader> home = owned_by(window, new DynamicSensorLoader(form.page_2, paths.config_json, client));
  QPointer<DynamicDTCPage> dtc = owned_by(window, new DynamicDTCPage(form.page_4, client, gate, paths));
  QPointer<DynamicLivePage> live = owned_by(window, new DynamicLivePage(form.page_3, client, paths.config_json));
  QPointer<BusyOverlay> busy = new BusyOverlay(window, form, gate);
  QPointer<UpdateFlow> update = new UpdateFlow(window, form, client, *busy);

  ShellHooks h;
  // Home page.
  h.load_sensors = [home] { if (home) home->load_sensors(); };
  // Live page.
  h.load_live_sensors = [live] { if (live) live->load_live_sensors(); };
  h.live_response = [live](const Json& m) { if (live) live->on_mqtt_response(m); };
  // DTC page and its ECU presence flag.
  h.load_dtc_info = [dtc](int clear) { if (dtc) dtc->load_dtc_info(clear); };
  h.dtc_response = [dtc](const Json& m) { if (dtc) dtc->on_mqtt_response(m); };
  h.dtc_hide_loading = [dtc](bool timer, const QString& text) { if (dtc) dtc->_hide_loading(timer, text); };
  h.set_fi = [dtc](int flag) { if (dtc) dtc->set_fi(flag); };
  h.get_fi = [dtc] { return dtc ? dtc->get_fi() : 1; };
  // Information page.
  h.loadinfo = [ui, paths] { return loadinfo(*ui, paths); };
  // Settings: busy overlay, login, Reload, start-up synchronisation.
  h.s_hide_loading = [busy](QWidget* page) { if (busy) busy->S_hide_loading(page); };
  h.on_logo = [ui, pub, paths] { onbtnclicked(*ui, *pub, paths); };
  h.on_reload = [ui, pub, paths] { onReload(*ui, *pub, paths, [ui, paths] { loadinfo(*ui, paths); }); };
  h.onbootup = [ui, paths] { onbootup(*ui, paths, [ui, paths] { fill_info_at_start(*ui, paths); }); };
  // Software update.
  h.on_check_update = [update] { if (update) update->CheckForUpdate(); };
  h.on_ota = [update](const BusMessage& m) { if (update) update->on_ota_message(m); };
  return h;
}

}  // namespace diag
