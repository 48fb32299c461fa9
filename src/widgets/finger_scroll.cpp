#include "widgets/finger_scroll.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollerProperties>
#include <QStyleHints>
#include <QWidget>

#include <cmath>

namespace diag {

bool within_tap_slop(const QPointF& press, const QPointF& release) {
  // In doubles: the scroller's stand-in release lies far outside any widget.
  const double dx = release.x() - press.x(), dy = release.y() - press.y();
  return std::hypot(dx, dy) <= TAP_SLOP_PX;
}

qreal tap_slop_metres(qreal physical_dpi) { return TAP_SLOP_PX / physical_dpi * 0.0254; }

QScroller* grab_finger_scrolling(QWidget* viewport) {
  QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
  QScroller* scroller = QScroller::scroller(viewport);
  QScrollerProperties props = scroller->scrollerProperties();
  props.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.05);
  props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
  props.setScrollMetric(QScrollerProperties::MaximumClickThroughVelocity, 0.0);
  QScreen* screen = viewport->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->physicalDotsPerInch() : 0.0;
  if (dpi > 0) props.setScrollMetric(QScrollerProperties::DragStartDistance, tap_slop_metres(dpi));
  scroller->setScrollerProperties(props);
  return scroller;
}

void DoubleTapDetector::press(const QString& key, const QPointF& global, qint64 now_ms) {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  second_ = last_tap_.valid && last_tap_.key == key && now_ms - last_tap_.time_ms <= interval &&
            within_tap_slop(last_tap_.at, global);
  if (!second_) last_tap_.valid = false;
  press_ = {key, global, now_ms, true};
}

bool DoubleTapDetector::release(const QPointF& global, qint64 now_ms) {
  if (!press_.valid) return false;  // its press went to the scroller
  const Touch pressed = press_;
  press_.valid = false;
  if (!within_tap_slop(pressed.at, global)) {
    cancel();
    return false;
  }
  if (second_) {
    cancel();
    return true;
  }
  last_tap_ = {pressed.key, pressed.at, now_ms, true};
  return false;
}

void DoubleTapDetector::cancel() {
  press_.valid = false;
  last_tap_.valid = false;
  second_ = false;
}

}  // namespace diag
