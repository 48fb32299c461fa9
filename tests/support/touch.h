#pragma once
// A finger on the touch screen, for the widget tests: real QTouchEvents through a
// touchscreen QPointingDevice, as the board's touch driver delivers them, with
// what a finger does that a mouse does not: it wobbles a few pixels between
// press and release, it rests for a human time, and it flicks. Touch events
// carry the real clock, so the waits here are real: a tap takes its hold time,
// a double tap its gap, and a flick's speed is what the scroller measures.
//
// Positions are in the coordinates of the widget given; the widget must be in a
// shown, exposed window.
#include <QPoint>
#include <QScroller>

class QPointingDevice;
class QWidget;

namespace diag::test {

// How a finger taps.
struct Tap {
  int wobble_px = 5;  // distance of the release from the press (3-8 for a finger)
  int hold_ms = 120;  // press to release (60-250)
};

class Finger {
 public:
  // The one touchscreen of the test process.
  static QPointingDevice* device();

  // A tap at `pos` (the widget's centre when none).
  static void tap(QWidget* widget, QPoint pos, Tap how);
  static void tap(QWidget* widget, QPoint pos) { tap(widget, pos, Tap{}); }
  static void tap(QWidget* widget);
  // Two taps, the second pressed `gap_ms` after the first one's release.
  static void double_tap(QWidget* widget, QPoint pos, int gap_ms = 200, Tap how = Tap());
  // Press at `from`, move to `to` in `steps` over `duration_ms`, rest `rest_ms`
  // and lift. A slow drag with a rest before the lift leaves no glide; a quick
  // one without a rest is a flick.
  static void drag(QWidget* widget, QPoint from, QPoint to, int duration_ms = 400, int steps = 12, int rest_ms = 150);
  static void flick(QWidget* widget, QPoint from, QPoint to) { drag(widget, from, to, 90, 6, 0); }

  // The parts of a gesture, for a test that needs to look in between.
  static void press(QWidget* widget, QPoint pos);
  static void move(QWidget* widget, QPoint pos);
  static void release(QWidget* widget, QPoint pos);
};

// Waits until the scroller of `viewport` rests (a flick glides for a while).
bool wait_until_scroller_rests(QWidget* viewport, int ms = 10000);

}  // namespace diag::test
