// The real DTC page (DynamicDTCPage on the form's page_4 in the real window) on a
// realised window (offscreen).
//
//   --mode=report (default): each round starts a read (overlay up, grid empty),
//     then times one report of --codes=N (300) codes from on_mqtt_response to the
//     end of the repaint that draws the tiles.
//   --mode=fill: one unsolicited report of --codes=N codes handed in from the
//     event loop; measures the time to the end of its first repaint, the longest
//     gap of a zero-interval timer until the grid is filled and the screen is
//     still (the longest stall of the event loop), and the growth of the resident
//     set. --hidden: the report arrives while another page shows; then the time
//     to show the DTC page with the filled grid (page_shown_ms).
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
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Notes the end of the window's first repaint after `armed`: it delivers that
// update request itself, to read the clock when the repaint is over.
class FrameClock : public QObject {
 public:
  explicit FrameClock(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~FrameClock() override { qApp->removeEventFilter(this); }
  bool armed = false;
  int64_t end_ns = 0;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!armed || end_ns || watched != window_ || event->type() != QEvent::UpdateRequest) return false;
    static_cast<QObject*>(window_)->event(event);
    end_ns = bench::now_ns();
    return true;
  }

 private:
  QWidget* window_;
};

int fill(diag::DynamicDTCPage& dtc, diag::Form& form, const bench::Args& args) {
  const int codes = int(args.number("codes", 5000));
  const bool hidden = args.flag("hidden");
  if (hidden) form.stackedWidget->setCurrentWidget(form.page_2);
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  const diag::Json report = bench::dtc_report(codes);
  const long rss_before = bench::rss_kib();

  // The probe: a zero-interval timer whose gaps are the event loop's stalls.
  int64_t last = bench::now_ns(), longest = 0;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int64_t now = bench::now_ns();
    longest = std::max(longest, now - last);
    last = now;
  });
  probe.start();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  longest = 0;

  int64_t t0 = 0;
  FrameClock frame(form.page_4->window());
  counter.reset();
  QTimer::singleShot(0, [&] {
    t0 = bench::now_ns();
    frame.armed = true;
    dtc.on_mqtt_response(report);
  });
  // Until the grid holds every code and three passes in a row do nothing visible.
  for (int idle = 0; idle < 3;) {
    const long before = counter.total();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    auto* grid = form.page_4->findChild<diag::DtcGrid*>();
    const bool filled = t0 && grid && grid->filled() == grid->count();
    idle = filled && counter.total() == before ? idle + 1 : 0;
  }
  const int64_t done = bench::now_ns() - t0;
  probe.stop();
  // A grid filled while hidden is laid out when its page is shown.
  double shown_ms = 0;
  if (hidden) {
    counter.reset();
    const int64_t s0 = bench::now_ns();
    form.stackedWidget->setCurrentWidget(form.page_4);
    shown_ms = (bench::flush_screen(counter, s0) - s0) / 1e6;
  }
  auto* grid = form.page_4->findChild<diag::DtcGrid*>();
  bench::report("dtc_fill", {{"codes", double(grid ? grid->count() : 0)},
                             {"hidden", hidden ? 1.0 : 0.0},
                             {"first_frame_ms", frame.end_ns ? (frame.end_ns - t0) / 1e6 : -1.0},
                             {"longest_stall_ms", longest / 1e6},
                             {"filled_ms", done / 1e6},
                             {"rss_growth_mib", (bench::peak_rss_kib() - rss_before) / 1024.0},
                             {"tiles", double(form.page_4->findChildren<diag::DtcTile*>().size())},
                             {"page_shown_ms", shown_ms}});
  return 0;
}

}  // namespace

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

  if (args.text("mode", QStringLiteral("report")) == QStringLiteral("fill")) return fill(dtc, form, args);

  const diag::Json report = bench::dtc_report(int(args.number("codes", bench::DTC_CODES)));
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
  bench::report("dtc", {{"median_ms", bench::median(ms)},
                        {"p90_ms", bench::percentile(ms, 90)},
                        {"syncs_per_report", double(syncs) / rounds},
                        {"paints_per_report", double(paints) / rounds}});
  return 0;
}
