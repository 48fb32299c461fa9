// The busy overlay at rest: the real window and form, the Settings page shown and
// S_show_loading over it with a wait longer than the measurement. CPU over
// --seconds after --settle-ms, with paints and the owners of the timers that ran.
#include "bench_util.h"

#include "app/shell.h"
#include "ui/form.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const int settle = int(args.number("settle-ms", 2000));
  const int seconds = int(args.number("seconds", 30));

  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  form.stackedWidget->setCurrentWidget(form.page_6);
  window.show();
  diag::NavigationGate gate(form);
  auto* busy = new diag::BusyOverlay(&window, form, gate);
  busy->S_show_loading(form.page_6, QStringLiteral("Saving settings..."), (settle / 1000 + seconds + 30) * 1000);

  bench::EventCounter* counter = nullptr;
  int64_t c0 = 0, w0 = 0;
  QTimer::singleShot(settle, [&] {
    counter = new bench::EventCounter;
    counter->track_timer_owners = true;
    c0 = bench::cpu_ns();
    w0 = bench::now_ns();
    QTimer::singleShot(seconds * 1000, [&] {
      const double cpu = double(bench::cpu_ns() - c0), wall = double(bench::now_ns() - w0);
      bench::report("idle_anim", {{"cpu_pct", 100.0 * cpu / wall},
                                  {"cpu_ms", cpu / 1e6},
                                  {"paints", double(counter->paints)},
                                  {"syncs", double(counter->syncs)}});
      for (const auto& [owner, n] : counter->timer_owners)
        std::fprintf(stdout, "BENCH-NOTE timer owner %s: %ld\n", owner.c_str(), n);
      QApplication::quit();
    });
  });
  return app.exec();
}
