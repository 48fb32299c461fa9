// The real start-up: the same run_frontend that diag-ui's main runs (same
// QApplication set-up, same cursor), with an application event filter that
// notices the first paint of the Connecting overlay. Nothing is added to the
// shipped binary; the device root and the broker port are the bench's own.
//   --mode=startup  time from --t0 to the overlay's first painted frame, then quit
//   --mode=memory   peak RSS after that frame, then after an ECU report has closed
//                   the overlay and every page has been visited once
//                   (--smaps=FILE: /proc/self/smaps then, for a profile)
//   --mode=idle     after an ECU report has closed the overlay: CPU over --seconds
//   --mode=run      runs on as diag-ui does, having printed where the Live row of
//                   the sidebar is on the screen ("BENCH-TARGET live_row X Y"), for
//                   a program that taps it from outside (bench_sys_flood)
// --root=DIR (device root with configs/), --port=N (the bench broker).
#include "app_probe.h"
#include "bench_util.h"

#include "app/frontend.h"
#include "common/device_paths.h"
#include "widgets/loading.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QListWidget>
#include <QPoint>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using bench::main_window;
using bench::overlay_showing;
using bench::OverlayFrame;
using bench::pump;

// Publishes an ECU status report as the diagnostic service would, and waits until
// the router has taken the Connecting overlay down.
bool close_connecting(bench::Peer& peer) {
  const std::string report = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
  for (int i = 0; i < 100 && overlay_showing(); ++i) {
    peer.publish("dt/app_to_ui/resp", report);
    pump(100);
  }
  return !overlay_showing();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "startup");
  const int64_t t0 = args.number("t0", 0);
  const int port = int(args.number("port", 1883));
  const QString root = args.text("root");
  if (root.isEmpty()) {
    std::fprintf(stderr, "bench_sys_app: --root=DIR is required\n");
    return 2;
  }

  std::unique_ptr<bench::Peer> peer;
  OverlayFrame first([&] {
    const int64_t t = bench::now_ns();
    if (mode == "startup") {
      bench::report("startup", {{"ms", (t - t0) / 1e6}});
      QApplication::quit();
      return;
    }
    if (mode == "run") {
      auto* list = main_window()->findChild<QListWidget*>(QStringLiteral("listWidget"));
      if (list && list->count() > 1) {
        const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center());
        std::fprintf(stdout, "BENCH-TARGET live_row %d %d\n", at.x(), at.y());
        std::fflush(stdout);
      }
      return;
    }
    const long startup_kib = bench::peak_rss_kib();
    peer = std::make_unique<bench::Peer>(port, "bench-service");
    if (!peer->wait_connected(5000) || !close_connecting(*peer)) {
      std::fprintf(stderr, "bench_sys_app: the Connecting overlay did not close\n");
      QApplication::exit(3);
      return;
    }
    if (mode == "memory") {
      QWidget* window = main_window();
      auto* list = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
      auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
      auto* logo = window->findChild<QAbstractButton*>(QStringLiteral("btnSetting"));
      // The sidebar rows as a tap reaches them and the logo button; the DTC row
      // last, since its wait locks navigation.
      for (int row : {0, 1, 3, -1, 2}) {
        if (row < 0) {
          if (logo) logo->click();
        } else if (row < list->count()) {
          emit list->itemClicked(list->item(row));
        }
        pump(300);
      }
      // Every page of the stack shown and painted once.
      for (int i = 0; i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        pump(150);
      }
      bench::report("memory", {{"startup_kib", double(startup_kib)}, {"pages_kib", double(bench::peak_rss_kib())}});
      bench::save_smaps(args.text("smaps"));
      QApplication::quit();
      return;
    }
    // idle
    const int settle = int(args.number("settle-ms", 2000));
    const int seconds = int(args.number("seconds", 30));
    pump(settle);
    auto* counter = new bench::EventCounter;
    counter->track_timer_owners = true;
    const int64_t c0 = bench::cpu_ns(), w0 = bench::now_ns();
    QTimer::singleShot(seconds * 1000, [c0, w0, counter] {
      const double cpu = double(bench::cpu_ns() - c0), wall = double(bench::now_ns() - w0);
      bench::report("idle", {{"cpu_pct", 100.0 * cpu / wall},
                             {"cpu_ms", cpu / 1e6},
                             {"timers", double(counter->timers - 1)},
                             {"paints", double(counter->paints)}});
      for (const auto& [owner, n] : counter->timer_owners)
        std::fprintf(stdout, "BENCH-NOTE timer owner %s: %ld\n", owner.c_str(), n);
      QApplication::quit();
    });
  });
  app.installEventFilter(&first);
  const int rc = diag::run_frontend(app, diag::DevicePaths::under(root), "127.0.0.1", port);
  peer.reset();
  return rc;
}
