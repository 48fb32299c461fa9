#pragma once
// What the programs that run the real start-up (bench_sys_app, bench_page_shots)
// watch it with: the Connecting overlay's first painted frame, the main window,
// whether an overlay still shows, and a plain event pump.
#include "bench_util.h"

#include "widgets/loading.h"

#include <QApplication>
#include <QEvent>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <utility>

namespace bench {

inline bool inside_overlay(QObject* o) {
  for (; o; o = o->parent())
    if (qobject_cast<diag::LoadingWindow*>(o)) return true;
  return false;
}

// An application event filter: calls `done` from a zero timer queued at the first
// paint of a widget inside the Connecting overlay, so after that frame is flushed.
class OverlayFrame : public QObject {
 public:
  explicit OverlayFrame(std::function<void()> done) : done_(std::move(done)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && inside_overlay(watched)) {
      seen_ = true;
      QTimer::singleShot(0, done_);
    }
    return false;
  }

 private:
  std::function<void()> done_;
  bool seen_ = false;
};

inline QWidget* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))) return w;
  return nullptr;
}

inline bool overlay_showing() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* l = qobject_cast<diag::LoadingWindow*>(w); l && l->isVisible()) return true;
  return false;
}

inline void pump(int ms) {
  const int64_t end = now_ns() + ms * 1000000LL;
  while (now_ns() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace bench
