// The bare baseline program: a frameless 1024 x 600 window with 40 labels.
//   --mode=startup  prints the time from --t0 to its first painted frame, then quits
//   --mode=memory   prints its peak RSS after the first frame, then quits
//   --mode=idle     after the first frame and --settle-ms, measures CPU over --seconds
#include "bench_util.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

class FirstFrame : public QObject {
 public:
  explicit FirstFrame(std::function<void()> done) : done_(std::move(done)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // The frame reaches the screen when this sync ends; the zero timer runs right after.
      QTimer::singleShot(0, done_);
    }
    return false;
  }

 private:
  std::function<void()> done_;
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "startup");
  const int64_t t0 = args.number("t0", 0);

  QWidget window;
  bench::make_device_window(&window);
  auto* grid = new QGridLayout(&window);
  for (int i = 0; i < 40; ++i) grid->addWidget(new QLabel(QStringLiteral("Label %1").arg(i)), i / 4, i % 4);

  FirstFrame first([&] {
    const int64_t t = bench::now_ns();
    if (mode == "startup") {
      bench::report("startup", {{"ms", (t - t0) / 1e6}});
      QApplication::quit();
    } else if (mode == "memory") {
      bench::report("memory",
                    {{"startup_kib", double(bench::peak_rss_kib())}, {"pages_kib", double(bench::peak_rss_kib())}});
      bench::save_smaps(args.text("smaps"));
      QApplication::quit();
    } else {
      const int settle = int(args.number("settle-ms", 2000));
      const int seconds = int(args.number("seconds", 30));
      QTimer::singleShot(settle, [seconds] {
        static bench::EventCounter* counter = new bench::EventCounter;
        counter->reset();
        const int64_t c0 = bench::cpu_ns(), w0 = bench::now_ns();
        QTimer::singleShot(seconds * 1000, [c0, w0] {
          const double cpu = double(bench::cpu_ns() - c0), wall = double(bench::now_ns() - w0);
          bench::report("idle", {{"cpu_pct", 100.0 * cpu / wall},
                                 {"cpu_ms", cpu / 1e6},
                                 {"timers", double(counter->timers - 1)},
                                 {"paints", double(counter->paints)}});
          QApplication::quit();
        });
      });
    }
  });
  app.installEventFilter(&first);
  window.show();
  return app.exec();
}
