// The on/off switch: knob geometry, the bouncing glide, setChecked, direct state
// writes, disabled switches and a replaced press behaviour.
#include "widgets/toggle_button.h"

#include <QImage>
#include <QMouseEvent>
#include <QtTest>

using diag::ToggleButton;

namespace {
const QColor GREEN(0, 200, 0);
const QColor GREY(180, 180, 180);

QImage picture(ToggleButton& t) { return t.grab().toImage(); }
// A pixel of the track well away from the knob and the rounded ends.
QColor track_colour(ToggleButton& t) {
  const int x = t.circle_position() > t.width() / 2 ? t.width() / 2 - 8 : t.width() / 2 + 8;
  return picture(t).pixelColor(x, 2);
}
}  // namespace

class ToggleTest : public QObject {
  Q_OBJECT
 private slots:
  void new_switch_is_off_grey_with_the_knob_at_3();
  void press_turns_green_at_once_and_knob_bounces_to_the_on_end_data();
  void press_turns_green_at_once_and_knob_bounces_to_the_on_end();
  void press_during_the_glide_reverses_from_where_the_knob_is();
  void set_checked_same_and_different_value();
  void direct_state_write_changes_only_the_colour();
  void disabled_switch_ignores_presses_and_looks_the_same();
  void replaced_press_handler_gets_the_press_alone();
};

void ToggleTest::new_switch_is_off_grey_with_the_knob_at_3() {
  ToggleButton t;
  t.show();
  QCOMPARE(t.size(), QSize(60, 25));
  QVERIFY(!t._checked);
  QCOMPARE(t.circle_position(), 3);
  QCOMPARE(t.property("circle_position").toInt(), 3);
  QCOMPARE(t.animation->state(), QAbstractAnimation::Stopped);
  QCOMPARE(t.animation->duration(), 300);
  QCOMPARE(t.animation->easingCurve().type(), QEasingCurve::OutBounce);
  const QImage img = picture(t);
  QCOMPARE(img.pixelColor(40, 12), GREY);
  // Knob: a white circle of diameter 19 whose box starts at (3, 3).
  QCOMPARE(img.pixelColor(3 + 9, 12), QColor(Qt::white));
  QCOMPARE(img.pixelColor(3 + 9, 2), GREY);   // above the knob: track
  QCOMPARE(img.pixelColor(3 + 9, 23), GREY);  // below the knob: track
  // The property drives the knob and schedules a repaint.
  t.setProperty("circle_position", 20);
  QCOMPARE(t.circle_position(), 20);
  QCOMPARE(picture(t).pixelColor(20 + 9, 12), QColor(Qt::white));
}

void ToggleTest::press_turns_green_at_once_and_knob_bounces_to_the_on_end_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("on_position");
  QTest::newRow("60 x 25") << QSize(60, 25) << 38;
  QTest::newRow("50 x 25") << QSize(50, 25) << 28;
}

void ToggleTest::press_turns_green_at_once_and_knob_bounces_to_the_on_end() {
  QFETCH(QSize, size);
  QFETCH(int, on_position);
  ToggleButton t;
  t.setFixedSize(size);
  t.show();
  QTest::mousePress(&t, Qt::LeftButton, {}, QPoint(5, 12));
  QVERIFY(t._checked);
  QCOMPARE(track_colour(t), GREEN);  // before the knob has moved
  QCOMPARE(t.animation->state(), QAbstractAnimation::Running);
  QCOMPARE(t.animation->startValue().toInt(), 3);
  QCOMPARE(t.animation->endValue().toInt(), on_position);

  // Walk the curve: it nearly reaches the end early (the int property truncates),
  // bounces back and settles exactly at the end.
  t.animation->pause();
  int first_arrival = -1;
  bool bounced = false;
  for (int ms = 0; ms <= 300; ms += 2) {
    t.animation->setCurrentTime(ms);
    const int pos = t.circle_position();
    QVERIFY(pos >= 3 && pos <= on_position);
    if (pos >= on_position - 1 && first_arrival < 0) first_arrival = ms;
    if (first_arrival >= 0 && pos < on_position - 2) bounced = true;
  }
  QVERIFY(first_arrival > 0 && first_arrival < 150);
  QVERIFY(bounced);
  QCOMPARE(t.circle_position(), on_position);
  t.animation->resume();
  QTRY_COMPARE_WITH_TIMEOUT(t.animation->state(), QAbstractAnimation::Stopped, 2000);
  QCOMPARE(t.circle_position(), on_position);
  // Knob's right edge 3 pixels before the end of the track.
  const QImage img = picture(t);
  QCOMPARE(img.pixelColor(on_position + 9, 12), QColor(Qt::white));
  QCOMPARE(img.pixelColor(size.width() - 2, 12), GREEN);
}

void ToggleTest::press_during_the_glide_reverses_from_where_the_knob_is() {
  ToggleButton t;
  t.show();
  QTest::mousePress(&t, Qt::LeftButton);
  t.animation->pause();
  t.animation->setCurrentTime(60);
  const int midway = t.circle_position();
  QVERIFY(midway > 3 && midway < 38);
  t.animation->resume();

  QTest::mousePress(&t, Qt::LeftButton);
  QVERIFY(!t._checked);
  QCOMPARE(track_colour(t), GREY);
  QCOMPARE(t.animation->startValue().toInt(), midway);
  QCOMPARE(t.animation->endValue().toInt(), 3);
  QTRY_COMPARE_WITH_TIMEOUT(t.animation->state(), QAbstractAnimation::Stopped, 2000);
  QCOMPARE(t.circle_position(), 3);
}

void ToggleTest::set_checked_same_and_different_value() {
  {  // different: glides
    ToggleButton t;
    t.setChecked(true);
    QVERIFY(t._checked);
    QCOMPARE(t.animation->state(), QAbstractAnimation::Running);
    QTRY_COMPARE_WITH_TIMEOUT(t.circle_position(), 38, 2000);
  }
  {  // same (off on a new switch): no glide, knob stays at 3
    ToggleButton t;
    t.setChecked(false);
    QVERIFY(!t._checked);
    QCOMPARE(t.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(t.circle_position(), 3);
  }
  {  // same (on, after a resize): the knob jumps to the on end of the current size
    ToggleButton t;
    t._checked = true;
    t.setFixedSize(50, 25);
    QCOMPARE(t.circle_position(), 3);  // a resize does not move the knob by itself
    t.setChecked(true);
    QCOMPARE(t.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(t.circle_position(), 28);
  }
}

void ToggleTest::direct_state_write_changes_only_the_colour() {
  ToggleButton plain;
  plain.show();
  plain._checked = true;
  QCOMPARE(plain.animation->state(), QAbstractAnimation::Stopped);
  QCOMPARE(plain.circle_position(), 3);
  QCOMPARE(track_colour(plain), GREEN);

  ToggleButton glide;
  glide._checked = true;
  glide.start_animation();
  QCOMPARE(glide.animation->startValue().toInt(), 3);
  QTRY_COMPARE_WITH_TIMEOUT(glide.circle_position(), 38, 2000);
}

void ToggleTest::disabled_switch_ignores_presses_and_looks_the_same() {
  ToggleButton enabled, disabled;
  enabled.show();
  disabled.show();
  disabled.setEnabled(false);
  QCOMPARE(picture(disabled), picture(enabled));
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not accepted"));
  QTest::mousePress(&disabled, Qt::LeftButton);
  QVERIFY(!disabled._checked);
  QCOMPARE(disabled.animation->state(), QAbstractAnimation::Stopped);
  enabled._checked = disabled._checked = true;
  QCOMPARE(picture(disabled), picture(enabled));
}

void ToggleTest::replaced_press_handler_gets_the_press_alone() {
  ToggleButton t;
  t.show();
  int calls = 0;
  Qt::MouseButton button = Qt::NoButton;
  t.set_press_handler([&](QMouseEvent* e) {
    ++calls;
    button = e->button();
  });
  QTest::mousePress(&t, Qt::LeftButton);
  QCOMPARE(calls, 1);
  QCOMPARE(button, Qt::LeftButton);
  QVERIFY(!t._checked);
  QCOMPARE(t.animation->state(), QAbstractAnimation::Stopped);
  QCOMPARE(t.circle_position(), 3);

  // A handler that uses the public members does what it likes.
  t.set_press_handler([&](QMouseEvent*) {
    t._checked = !t._checked;
    t.start_animation();
  });
  QTest::mousePress(&t, Qt::LeftButton);
  QVERIFY(t._checked);
  QCOMPARE(t.animation->state(), QAbstractAnimation::Running);

  // An empty handler restores the default.
  t.set_press_handler({});
  QTest::mousePress(&t, Qt::LeftButton);
  QVERIFY(!t._checked);
}

QTEST_MAIN(ToggleTest)
#include "test_toggle.moc"
