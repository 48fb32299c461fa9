#pragma once
// A kinetic flick as a finger gives it, for the flick figures: the scroller of a
// scroll area's viewport gets a press, a fast move and a release (the input its
// gesture recogniser hands it from a touch), then decelerates by itself; flicks
// go down until the bottom is reached and back up to the top. Every frame of the
// window (the end of each UpdateRequest, after the backing store is flushed) is
// timed while a flick runs; the figure is the time from one frame to the next.
#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace bench {

// The DTC page's tile at 300 codes (bench_sys_flick --tile-size prints it).
constexpr int FLICK_TILE_WIDTH = 248;
constexpr int FLICK_TILE_HEIGHT = 120;
constexpr int FLICK_MAX_FLICKS = 12;

// Runs the event loop for `ms` milliseconds.
inline void run_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Notes the end of every repaint of `window` while `timing` is set.
class FrameTimes : public QObject {
 public:
  explicit FrameTimes(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~FrameTimes() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!timing || watched != window_ || event->type() != QEvent::UpdateRequest) return false;
    static_cast<QObject*>(window_)->event(event);
    const int64_t now = now_ns();
    if (last_ns) gaps_ms.push_back((now - last_ns) / 1e6);
    last_ns = now;
    return true;
  }
  // A new flick: its first frame follows no frame of this one.
  void restart() { last_ns = 0; }

  bool timing = false;
  std::vector<double> gaps_ms;

 private:
  QWidget* window_;
  int64_t last_ns = 0;
};

struct FlickResult {
  int flicks = 0;
  bool reached_bottom = false;
  bool back_at_top = false;
  std::vector<double> gaps_ms;
};

// Flicks the viewport of `area` from the top to the bottom and back: each flick a
// press, six moves of 70 px 8 ms apart (a fast finger) and a release, then the
// scroller's own deceleration until it stops. At most `max_flicks` each way (a
// very long list is flicked that far into it).
inline FlickResult flick_through(QScrollArea* area, int max_flicks) {
  QWidget* viewport = area->viewport();
  QScrollBar* bar = area->verticalScrollBar();
  QScroller* scroller = QScroller::scroller(viewport);
  FrameTimes frames(area->window());
  FlickResult result;
  bar->setValue(0);
  run_for(100);

  const QPointF middle(viewport->width() / 2.0, viewport->height() / 2.0);
  for (int direction : {1, -1}) {
    for (int n = 0; n < max_flicks; ++n) {
      const bool at_end = direction > 0 ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
      if (at_end) break;
      ++result.flicks;
      frames.restart();
      frames.timing = true;
      // The finger moves against the direction of travel.
      // The scroller takes the finger's speed from the inputs' time stamps (ms).
      QElapsedTimer clock;
      clock.start();
      QPointF at = middle + QPointF(0, direction * 210);
      scroller->handleInput(QScroller::InputPress, at, clock.elapsed());
      for (int step = 1; step <= 6; ++step) {
        run_for(8);
        at -= QPointF(0, direction * 70);
        scroller->handleInput(QScroller::InputMove, at, clock.elapsed());
      }
      run_for(8);
      scroller->handleInput(QScroller::InputRelease, at, clock.elapsed());
      for (int waited = 0; scroller->state() != QScroller::Inactive && waited < 10000; waited += 5) run_for(5);
      frames.timing = false;
    }
    if (direction > 0) result.reached_bottom = bar->value() >= bar->maximum();
  }
  result.back_at_top = bar->value() <= bar->minimum();
  result.gaps_ms = std::move(frames.gaps_ms);
  return result;
}

inline void report_flick(const char* figure, const FlickResult& r, double extra_key_value = -1) {
  std::vector<std::pair<std::string, double>> values{
      {"frames", double(r.gaps_ms.size())},
      {"p99_ms", r.gaps_ms.empty() ? -1.0 : percentile(r.gaps_ms, 99)},
      {"longest_ms", r.gaps_ms.empty() ? -1.0 : *std::max_element(r.gaps_ms.begin(), r.gaps_ms.end())},
      {"median_ms", r.gaps_ms.empty() ? -1.0 : median(r.gaps_ms)},
      {"flicks", double(r.flicks)},
      {"reached_bottom", r.reached_bottom ? 1.0 : 0.0},
      {"back_at_top", r.back_at_top ? 1.0 : 0.0}};
  if (extra_key_value >= 0) values.push_back({"reports", extra_key_value});
  report(figure, values);
}

}  // namespace bench
