// The flick figures of the real pages, on xcb: a kinetic flick from the top to the
// bottom and back (flick_common.h) over
//   --page=dtc: the DTC page (DynamicDTCPage on page_4 in the real window) after a
//     report of --codes=N (300) codes, whose grid makes tile widgets as rows come
//     into view;
//   --page=live: the Live page with its 60 tiles while live reports arrive at
//     --rate=5 a second.
// Prints the frame-to-frame times: p99, longest, median.
#include "bench_util.h"
#include "dtc_common.h"
#include "flick_common.h"
#include "live_rig.h"

#include "app/shell.h"
#include "common/device_paths.h"
#include "pages/dtc_grid.h"
#include "pages/dynamic_DTCpage.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

int dtc(const bench::Args& args) {
  QTemporaryDir dir;
  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  bench::NullPublisher pub;
  diag::NavigationGate gate(form);
  diag::EcuPresence presence;
  diag::DynamicDTCPage page(form.page_4, pub, gate, diag::DevicePaths::under(dir.path()), presence);
  form.stackedWidget->setCurrentWidget(form.page_4);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  const int codes = int(args.number("codes", bench::DTC_CODES));
  page.on_mqtt_response(bench::dtc_report(codes));
  auto* grid = form.page_4->findChild<diag::DtcGrid*>();
  // Until every code is in the grid and the screen is still.
  for (int idle = 0; idle < 3;) {
    const long before = counter.total();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    idle = grid && grid->filled() == grid->count() && counter.total() == before ? idle + 1 : 0;
  }
  auto* area = form.page_4->findChild<QScrollArea*>(QStringLiteral("dtc_scroll_area"));
  if (!area) {
    std::fprintf(stderr, "bench_sys_flick: no DTC scroll area\n");
    return 1;
  }
  if (args.flag("tile-size")) {
    const auto* tile = form.page_4->findChild<diag::DtcTile*>();
    if (tile) std::printf("tile %d x %d\n", tile->width(), tile->height());
  }
  bench::report_flick("flick_dtc", bench::flick_through(area, bench::FLICK_MAX_FLICKS));
  return 0;
}

int live(const bench::Args& args) {
  bench::LiveRig rig;
  if (!rig.build("bench_sys_flick")) return 1;
  QScrollArea* area = rig.form.page_3->findChild<QScrollArea*>();
  if (!area) {
    std::fprintf(stderr, "bench_sys_flick: no Live scroll area\n");
    return 1;
  }
  const int rate = int(args.number("rate", 5));
  int k = 0;
  QTimer reports;
  reports.setInterval(1000 / std::max(1, rate));
  QObject::connect(&reports, &QTimer::timeout, [&] { rig.live->on_mqtt_response(bench::live_report(k++ % 16)); });
  reports.start();
  bench::run_for(300);
  const bench::FlickResult result = bench::flick_through(area, bench::FLICK_MAX_FLICKS);
  reports.stop();
  bench::report_flick("flick_live", result, double(k));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  return args.text("page", QStringLiteral("dtc")) == QStringLiteral("live") ? live(args) : dtc(args);
}
