// Incoming bus payloads end to end, minus the socket: the bridge decodes each
// payload by its topic exactly as the network thread does, and its signals drive
// the shell's router (diagnostic service) and the update flow (update service)
// with the real page controllers behind the hooks, as main wires them.
//
// Input: byte 0 chooses the topic of each message (bit i for message i, 1 = the
// update service) and the answers given to message boxes; the rest is split at
// '\n' into up to 16 payloads, delivered in order. Every input starts from the
// shell as main leaves it before its event loop runs. The window and the page
// controllers are built once (a window per input would cost more than all its
// messages) and keep what earlier inputs left on them, as over a real run.
#include "fuzz_support.h"

#include "app/app_wiring.h"
#include "app/shell.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/dynamic_sensor_loader.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/countdown_overlay.h"
#include "widgets/navigation_gate.h"

#include <QObject>
#include <QWidget>

using namespace diag;

namespace {

// Built once: a window per input costs more than the whole run of its messages.
struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  NavigationGate gate{win.form};
  ShellState state;
};
Run* g_run = nullptr;

// The shell as main leaves it before the event loop starts.
void start_shell(Run& r) {
  ShellState& s = r.state;
  s.main_loading_closed = false;
  s.loading_closed = false;
  s.Oflg = 1;
  s.FI = 1;
  s.last_noecu_data.reset();
  s.fi_fallback = 1;
  close_navigation_at_start(r.gate);
  create_connecting_overlay(s);
  select_home_row(s);
}

// The wiring's objects are made once with the window; what an input left open in
// them (the busy overlay, the update flow's timers, dialogs and guard, the Home
// page's output states) goes before the next input, as in a new run.
void settle_modules(Run& r) {
  QWidget* window = r.win.widget.get();
  if (auto* busy = window->findChild<BusyOverlay*>(QString(), Qt::FindDirectChildrenOnly)) busy->countdown().stop();
  if (auto* flow = window->findChild<UpdateFlow*>(QString(), Qt::FindDirectChildrenOnly)) {
    flow->_stop_progress_timer();
    flow->close_progress_dialog();
    delete flow->_ota_check_timer;
    flow->_ota_check_timer = nullptr;
    flow->guard._dialog_active = false;
  }
  for (auto* home : window->findChildren<DynamicSensorLoader*>()) home->sensor_states.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  ShellState& s = g_run->state;
  s.window = g_run->win.widget.get();
  s.form = &g_run->win.form;
  s.gate = &g_run->gate;
  s.client = &g_run->pub;
  close_navigation_at_start(g_run->gate);
  create_connecting_overlay(s);
  s.hooks = make_hooks(s.window, g_run->win.form, g_run->gate, g_run->pub, fuzz::temp_paths());
  connect_navigation(s);
  // The bridge is created on this (the GUI) thread, so its signals reach the
  // receivers directly, as a queued delivery would, one message after another.
  QObject::connect(&mqtt_bridge(), &MQTTBridge::message_received, [](const BusMessage& m) {
    on_first_mqtt(g_run->state, m);
  });
  QObject::connect(&mqtt_bridge(), &MQTTBridge::ota_received, [](const BusMessage& m) {
    if (g_run->state.hooks.on_ota) g_run->state.hooks.on_ota(m);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  fuzz::set_box_answers(in.flags);
  DynamicDTCPage::FI = 0;
  start_shell(*g_run);

  int index = 0;
  for (const QByteArray& payload : in.rest.split('\n')) {
    if (index >= 16) break;
    const bool ota = (in.flags >> (index % 8)) & 1;
    mqtt_bridge().handle_message(ota ? msg::TOPIC_FOTA_RESP : msg::TOPIC_APP_RESP, payload);
    ++index;
    fuzz::pump();
  }
  settle_modules(*g_run);
  fuzz::pump();
  return 0;
}
