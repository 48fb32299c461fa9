// The real DTC page (DynamicDTCPage on the form's page_4 in the real window) on a
// realised window (offscreen). Each round starts a read (overlay up, grid empty),
// then times one report of 300 codes from on_mqtt_response to the end of the
// repaint that draws the tiles.
#include "bench_util.h"
#include "dtc_common.h"

#include "app/shell.h"
#include "common/device_paths.h"
#include "pages/dynamic_DTCpage.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  QTemporaryDir dir;

  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  bench::NullPublisher pub;
  diag::NavigationGate gate(form);
  diag::EcuPresence presence;
  diag::DynamicDTCPage dtc(form.page_4, pub, gate, diag::DevicePaths::under(dir.path()), presence);
  form.stackedWidget->setCurrentWidget(form.page_4);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());

  const diag::Json report = bench::dtc_report();
  const int rounds = int(args.number("rounds", 30));
  std::vector<double> ms;
  long paints = 0, syncs = 0;
  // No ECU: the read waits behind its overlay without sending anything.
  dtc.set_fi(1);
  for (int i = 0; i < rounds + 3; ++i) {
    dtc.load_dtc_info(0);
    bench::flush_screen(counter, bench::now_ns());
    counter.reset();
    const int64_t t0 = bench::now_ns();
    dtc.on_mqtt_response(report);
    const int64_t t1 = bench::flush_screen(counter, t0);
    if (i < 3) continue;
    ms.push_back((t1 - t0) / 1e6);
    paints += counter.paints;
    syncs += counter.syncs;
  }
  bench::report("dtc", {{"median_ms", bench::median(ms)}, {"p90_ms", bench::percentile(ms, 90)},
                        {"syncs_per_report", double(syncs) / rounds}, {"paints_per_report", double(paints) / rounds}});
  return 0;
}
