// Incoming bus payloads end to end, minus the socket: the bridge decodes each
// payload by its topic exactly as the network thread does, and its signals drive
// the shell's router (diagnostic service) and, through it, the update flow
// (update service), with the real page controllers wired to the router by the
// same Shell that main builds.
//
// Input: byte 0 chooses the topic of each message (bit i for message i, 1 = the
// update service) and the answers given to message boxes; the rest is split at
// '\n' into up to 16 payloads, delivered in order. The shell is built once (a
// window per input would cost more than all its messages); the router, the window
// and the page controllers keep what earlier inputs left on them, as over a real
// run.
#include "fuzz_support.h"

#include "app/shell.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/dynamic_sensor_loader.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/countdown_overlay.h"

#include <QObject>
#include <QWidget>

#include <memory>

using namespace diag;

namespace {

// A bridge of its own on this (the GUI) thread: what it is handed reaches the
// router on the next pump, one message after another, as from the bus client.
class FuzzBus : public ShellBus {
 public:
  Publisher& open() override { return pub; }
  MQTTBridge& bridge() override { return own_bridge; }
  void start() override {}
  fuzz::CountingPublisher pub;
  MQTTBridge own_bridge;
};

struct Run {
  FuzzBus bus;
  std::unique_ptr<Shell> shell;
};
Run* g_run = nullptr;

// What an input left open in the busy overlay and the update flow (its timers,
// dialogs and guard) and the Home page's output states goes before the next
// input, as in a new run; the router keeps its state.
void settle_modules(const Pages& pages) {
  if (pages.busy) pages.busy->countdown().stop();
  if (UpdateFlow* flow = pages.update) {
    flow->_stop_progress_timer();
    flow->close_progress_dialog();
    delete flow->_ota_check_timer;
    flow->_ota_check_timer = nullptr;
    flow->guard._dialog_active = false;
  }
  if (pages.home) pages.home->GLOBAL_SENSOR_STATES.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  g_run->shell = std::make_unique<Shell>(fuzz::temp_paths(), g_run->bus);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  fuzz::set_box_answers(in.flags);
  settle_modules(g_run->shell->pages());

  int index = 0;
  for (const QByteArray& payload : in.rest.split('\n')) {
    if (index >= 16) break;
    const bool ota = (in.flags >> (index % 8)) & 1;
    g_run->bus.own_bridge.handle_message(ota ? msg::TOPIC_FOTA_RESP : msg::TOPIC_APP_RESP, payload);
    ++index;
    fuzz::pump();
  }
  settle_modules(g_run->shell->pages());
  fuzz::pump();
  return 0;
}
