// Baseline of an animated overlay: a bare 200 x 200 widget repainted by a 16 ms
// timer (eight dots, as a spinner draws them). CPU over --seconds after --settle-ms.
#include "bench_util.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {
class Dots : public QWidget {
 public:
  Dots() {
    setFixedSize(200, 200);
    connect(&timer, &QTimer::timeout, this, [this] {
      // A turn takes 18 ticks, about 0.29 s at 16 ms each; 340 + 20 wraps to 0.
      angle = (angle + 20) % 360;
      update();
    });
    timer.start(16);
  }
  QTimer timer;
  int angle = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
      const double theta = (angle + 45.0 * i) * M_PI / 180.0;
      // Opacity rises with the index, from 255 * 1 / 8 = 31 for the first dot to 255 for the last.
      p.setBrush(QColor(0, 0, 0, 255 * (i + 1) / 8));
      // Centres lie on a circle of radius 60 around (100, 100), less 10 for half a dot: at angle 0
      // the first dot's corner is (150, 90).
      p.drawEllipse(int(100 + 60 * std::cos(theta) - 10), int(100 + 60 * std::sin(theta) - 10), 20, 20);
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  Dots dots;
  dots.show();
  const int settle = int(args.number("settle-ms", 2000));
  const int seconds = int(args.number("seconds", 30));
  bench::EventCounter* counter = nullptr;
  int64_t c0 = 0, w0 = 0;
  QTimer::singleShot(settle, [&] {
    // Created only after the settle time, so earlier paints are not counted.
    counter = new bench::EventCounter;
    c0 = bench::cpu_ns();
    w0 = bench::now_ns();
    QTimer::singleShot(seconds * 1000, [&] {
      // CPU time covers every thread, so 100 % means one core kept busy.
      const double cpu = double(bench::cpu_ns() - c0), wall = double(bench::now_ns() - w0);
      bench::report("idle_anim",
                    {{"cpu_pct", 100.0 * cpu / wall}, {"cpu_ms", cpu / 1e6}, {"paints", double(counter->paints)}});
      QApplication::quit();
    });
  });
  return app.exec();
}
