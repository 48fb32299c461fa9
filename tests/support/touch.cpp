/*
 * Builds touch gestures from press, move and release, all sent through one touchscreen device. Tap
 * and drag each start with a press and end with a release, and a double tap is two taps. The
 * pauses use QTest::qWait, which keeps the event loop running, so timers and handlers can act in
 * the middle of a gesture.
 */
#include "support/touch.h"

#include <QPointingDevice>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace diag::test {
namespace {

// Shared by press, move and release, so that Qt takes them for the same touch point.
constexpr int TOUCH_ID = 0;

// A wobble of `px` pixels, mostly downwards and a little sideways, as a
// fingertip rolls when it lifts.
QPoint wobble(int px) { return QPoint(int(std::lround(px * 0.6)), int(std::lround(px * 0.8))); }

}  // namespace

QPointingDevice* Finger::device() {
  // Created at the first call and then reused, so a whole gesture comes from one device.
  static QPointingDevice* touchscreen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return touchscreen;
}

void Finger::press(QWidget* widget, QPoint pos) { QTest::touchEvent(widget, device()).press(TOUCH_ID, pos, widget); }

void Finger::move(QWidget* widget, QPoint pos) { QTest::touchEvent(widget, device()).move(TOUCH_ID, pos, widget); }

void Finger::release(QWidget* widget, QPoint pos) {
  QTest::touchEvent(widget, device()).release(TOUCH_ID, pos, widget);
}

void Finger::tap(QWidget* widget) { tap(widget, widget->rect().center(), Tap{}); }

void Finger::tap(QWidget* widget, QPoint pos, Tap how) {
  // The default 5 px gives (3, 4), which is exactly 5 px away.
  const QPoint end = pos + wobble(how.wobble_px);
  press(widget, pos);
  QTest::qWait(how.hold_ms / 2);
  move(widget, pos + wobble(how.wobble_px / 2));
  // The remainder, so an odd time is not shortened: 125 ms waits 62, then 63.
  QTest::qWait(how.hold_ms - how.hold_ms / 2);
  move(widget, end);
  release(widget, end);
}

void Finger::double_tap(QWidget* widget, QPoint pos, int gap_ms, Tap how) {
  tap(widget, pos, how);
  QTest::qWait(gap_ms);
  // The second tap lands a little beside the first.
  tap(widget, pos + QPoint(-2, 1), how);
}

void Finger::drag(QWidget* widget, QPoint from, QPoint to, int duration_ms, int steps, int rest_ms) {
  press(widget, from);
  for (int i = 1; i <= steps; ++i) {
    QTest::qWait(duration_ms / steps);
    // Multiplying before dividing makes the last step, i == steps, land exactly on `to`.
    move(widget, from + (to - from) * i / steps);
  }
  if (rest_ms > 0) {
    // Resting, the finger still trembles on the spot.
    QTest::qWait(rest_ms / 2);
    move(widget, to + QPoint(1, 0));
    QTest::qWait(rest_ms - rest_ms / 2);
    move(widget, to);
  }
  release(widget, to);
}

bool wait_until_scroller_rests(QWidget* viewport, int ms) {
  // QScroller::scroller() creates a scroller if the viewport has none; that one is inactive, so
  // the wait ends at once.
  QScroller* scroller = QScroller::scroller(viewport);
  return QTest::qWaitFor([&] { return scroller->state() == QScroller::Inactive; }, ms);
}

}  // namespace diag::test
