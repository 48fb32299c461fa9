#pragma once
// How a finger meets the views we draw: a release close to its press is a tap,
// a longer drag scrolls (kinetically) and opens nothing, two taps in a row on the
// same thing are a double tap, and what we add to be tapped is finger-sized.
// Every view that can hold more than a screen takes its scrolling from
// grab_finger_scrolling(), so that all of them treat a finger alike.
#include <QPointF>
#include <QScroller>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace diag {

// The least height of a row or a button that we add: a fingertip is about 9 mm,
// which is 48 px on the device's panel.
inline constexpr int FINGER_PX = 48;
// A release within this straight-line distance of its press is a tap; a finger
// wobbles 3-8 px while it taps.
inline constexpr int TAP_SLOP_PX = 12;

bool within_tap_slop(const QPointF& press, const QPointF& release);

// QScroller measures its drag-start distance in metres through the screen's
// physical DPI: the distance of TAP_SLOP_PX at `physical_dpi`.
qreal tap_slop_metres(qreal physical_dpi);

// Kinetic scrolling under a finger on `viewport` (the viewport of a scroll area):
// the left-button gesture, deceleration 0.05, a drag starting beyond
// TAP_SLOP_PX at the viewport's screen, presses passed on at once (a held-back
// press would make every tap late and never form a double click), and no tap
// let through while the view glides (a tap then only stops it).
QScroller* grab_finger_scrolling(QWidget* viewport);

// The scroller has the finger, or the view glides: a press or release seen now
// belongs to no tap.
inline bool scroller_took_over(QScroller::State state) {
  return state == QScroller::Dragging || state == QScroller::Scrolling;
}

// Two taps on the same thing (`key`: what lies under the finger, not the widget
// that shows it, which a scrolled view reuses), the second pressed within the
// style hints' double-click interval of the first one's release and within
// TAP_SLOP_PX of its press. Times are monotonic milliseconds.
class DoubleTapDetector {
 public:
  void press(const QString& key, const QPointF& global, qint64 now_ms);
  // True when this release ends the second tap of a double tap; the tap after
  // it starts afresh.
  bool release(const QPointF& global, qint64 now_ms);
  // The scroller took the finger: neither the press under way nor an earlier
  // tap counts.
  void cancel();
  // The key of the press under way (empty when none).
  QString pending_key() const { return press_.valid ? press_.key : QString(); }

 private:
  struct Touch {
    QString key;
    QPointF at;
    qint64 time_ms = 0;
    bool valid = false;
  };
  Touch press_;          // the press of the tap under way
  Touch last_tap_;       // the last whole tap (its press place, its release time)
  bool second_ = false;  // the press under way may end a double tap
};

}  // namespace diag
