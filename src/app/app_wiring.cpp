#include "app/app_wiring.h"

#include "app/dtc_records_wiring.h"
#include "app/live_records_wiring.h"
#include "app/router.h"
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
Pages wire_pages(QWidget& window, Form& form, NavigationGate& gate, Publisher& client, const DevicePaths& paths,
                 Router& router, SensorStates& sensor_states) {
  // Everything made here lives as long as the window. The DTC page controller is
  // a child of its page (its constructor says so); the window owns the rest.
  auto* home = new DynamicSensorLoader(form.page_2, paths.config_json, client, sensor_states);
  home->setParent(&window);
  auto* dtc = new DynamicDTCPage(form.page_4, client, gate, paths, router.ecu_presence());
  auto* live = new DynamicLivePage(form.page_3, client, paths.config_json);
  live->setParent(&window);
  QPointer<LiveRecordsController> live_records = wire_live_records(*live, *form.stackedWidget, paths, {}, &gate);
  // A report lists the Live page's figures of this run beside the codes.
  wire_dtc_records(&window, form, client, paths, *dtc, gate, [live_records] {
    return live_records ? report_live_figures(live_records->trends()) : std::vector<LiveFigure>{};
  });
  auto* busy = new BusyOverlay(&window, form, gate);
  auto* settings = new SettingsPage(form, *busy, &window);
  auto* login = new LoginPage(form, *settings, &window);
  auto* update = new UpdateFlow(&window, form, client, *busy);

  Form* ui = &form;
  Publisher* pub = &client;
  Router* r = &router;
  using R = Router;
  // Every receiver hands its failure to the router instead of throwing through
  // the signal (see router.h).
  const auto guarded = [&router](auto handler) { return reporting_to(router, std::move(handler)); };

  // Home page.
  QObject::connect(r, &R::home_requested, home, guarded([home] { home->load_sensors(); }));
  // Live page.
  QObject::connect(r, &R::live_requested, live, guarded([live] { live->load_live_sensors(); }));
  QObject::connect(r, &R::live_report, live, guarded([live](const Json& m) { live->on_mqtt_response(m); }));
  // DTC page (it reads the ECU presence flag from the router itself).
  QObject::connect(r, &R::dtc_requested, dtc, guarded([dtc] { dtc->load_dtc_info(0); }));
  QObject::connect(r, &R::dtc_report, dtc, guarded([dtc](const Json& m) { dtc->on_mqtt_response(m); }));
  QObject::connect(r, &R::dtc_cleared, dtc,
                   guarded([dtc](const QString& notice) { dtc->_hide_loading(true, notice); }));
  // Information page: refilled by the router when it is shown.
  router.set_info_refill([ui, paths] { return loadinfo(*ui, paths); });
  // Settings: the busy overlay of a save, the login, Reload.
  QObject::connect(r, &R::settings_saved, busy, guarded([busy, ui] { busy->S_hide_loading(ui->page_6); }));
  QObject::connect(r, &R::logo_tapped, login, guarded([login, pub, paths] { login->onbtnclicked(*pub, paths); }));
  QObject::connect(r, &R::reload_tapped, settings, guarded([settings, ui, pub, paths] {
                     settings->onReload(*pub, paths, [ui, paths] { loadinfo(*ui, paths); });
                   }));
  // Software update.
  QObject::connect(r, &R::check_update_tapped, update, guarded([update] { update->CheckForUpdate(); }));
  QObject::connect(r, &R::update_message, update,
                   guarded([update](const BusMessage& m) { update->on_ota_message(m); }));
  return Pages{home, dtc, live, busy, settings, login, update};
}

}  // namespace diag
