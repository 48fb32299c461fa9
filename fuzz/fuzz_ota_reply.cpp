// The update flow's reply handler on_ota_message.
//
// Its message boxes are modal. They are answered by the support's watcher, a
// zero-interval timer that runs inside each box's own event loop and clicks one
// of its buttons, so every branch behind a box (download, install, retry,
// cancel) is reached and no input can block. Bit 2 of byte 0 instead runs the
// whole input with the single-dialog guard already held, which takes the
// "another box is open" paths.
//
// Input: byte 0 bit 0 starts with a check (CheckForUpdate) whose timeout is 0,
// so that it fires at the next pass of the event loop unless a reply cancels it;
// bit 1 makes the download stall timeout 0 as well; bit 2 holds the dialog guard;
// bits 3-7 choose the first box answer (rotated by one per box). The rest is
// split at '\n' into up to 12 replies: a JSON text goes in as a parsed value,
// anything else as text (as the bridge would never send it, the handler must
// still ignore it).
#include "fuzz_support.h"

#include "bus/bus_message.h"
#include "common/json_text.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

using namespace diag;

namespace {

struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  NavigationGate gate{win.form};
};
Run* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  // Fresh for each input, as in a new run of the front-end.
  QWidget* window = g_run->win.widget.get();
  auto* busy = new BusyOverlay(window, g_run->win.form, g_run->gate);
  auto* flow_object = new UpdateFlow(window, g_run->win.form, g_run->pub, *busy);
  UpdateFlow& flow = *flow_object;
  if (in.flags & 2) flow.stall_timeout_ms = 0;
  fuzz::set_box_answers(static_cast<uint8_t>(in.flags >> 3));
  if (in.flags & 1) {
    flow.check_timeout_ms = 0;
    flow.CheckForUpdate();
  }
  const bool guard = in.flags & 4;
  if (guard) flow.guard._dialog_active = true;

  int count = 0;
  for (const QByteArray& text : in.rest.split('\n')) {
    if (count++ >= 12) break;
    std::optional<Json> reply = parse_json(text.toStdString());
    flow.on_ota_message(reply ? BusMessage::from_json(std::move(*reply))
                              : BusMessage::from_text(QString::fromUtf8(text)));
    fuzz::pump();
  }
  if (guard) flow.guard._dialog_active = false;
  fuzz::pump();
  delete flow_object;
  delete busy;
  fuzz::pump();
  return 0;
}
