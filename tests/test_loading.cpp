// The waiting overlay: where it sits on a page, how it moves between pages, its
// text, its frame timer, and the ring of dots it draws.
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

#include "widgets/loading.h"

using diag::DotSpinner;
using diag::LoadingWindow;

namespace {

// A page that counts the presses that reach it.
class CountingPage : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    ++presses;
    e->accept();
  }
};

LoadingWindow* make_overlay() { return new LoadingWindow(nullptr, 881, 600, QStringLiteral("rgba(26, 95, 199, 0)")); }

// Lets every pending event and repaint through.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The pixels of the window's buffer: what the user sees.
QImage on_screen(QWidget& window) {
  settle();
  return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// One frame of a stopped spinner driven by hand, at `angle`: the spinner takes
// its picture of the page below, then repaints (again while events still settle).
QImage frame_with_picture(QWidget& window, DotSpinner* spinner, int angle = -1) {
  if (angle < 0) angle = spinner->angle;
  for (int i = 0; i < 5; ++i) {
    spinner->angle = (angle + 360 - spinner->speed) % 360;
    spinner->update_spinner();
    settle();
    if (spinner->has_backdrop()) break;
  }
  if (!spinner->has_backdrop()) qWarning("spinner holds no picture of the page");
  return on_screen(window);
}

// The same frame as Qt paints it without a picture: any event drops the picture,
// and the whole window is painted again the ordinary way, page under the dots.
QImage frame_without_picture(QWidget& window, DotSpinner* spinner) {
  QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
  settle();
  if (spinner->has_backdrop()) qWarning("spinner still holds a picture");
  window.update();
  return on_screen(window);
}

// The frame the user sees with the spinner's picture equals the frame Qt paints
// without it, at the same angle.
bool same_as_without_picture(QWidget& window, DotSpinner* spinner) {
  const QImage with = frame_with_picture(window, spinner);
  const QImage without = frame_without_picture(window, spinner);
  return with == without;
}

// A page full of widgets of every kind the pages use, so that some lie under
// the spinner wherever it sits.
struct BusyPage {
  QWidget window;
  QWidget* first;
  QWidget* second;
  QList<QLabel*> labels;
  explicit BusyPage() {
    window.resize(1024, 600);
    window.setStyleSheet(QStringLiteral("background-color: #f0f0f0;"));
    first = new QWidget(&window);
    first->setGeometry(0, 0, 1024, 600);
    second = new QWidget(&window);
    second->setGeometry(0, 0, 800, 400);
    second->setStyleSheet(QStringLiteral("background-color: #203040; color: white;"));
    second->hide();
    auto* grid = new QGridLayout(first);
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 8; ++col) {
        QWidget* cell = nullptr;
        switch ((row + col) % 4) {
          case 0: {
            auto* label = new QLabel(QStringLiteral("P%1%2 12.5").arg(row).arg(col));
            labels << label;
            cell = label;
            break;
          }
          case 1: {
            auto* frame = new QFrame;
            frame->setStyleSheet(QStringLiteral("background-color: #3a7bd5; border-radius: 8px;"));
            cell = frame;
            break;
          }
          case 2: cell = new QLineEdit(QStringLiteral("value %1").arg(row * 8 + col)); break;
          default: cell = new QPushButton(QStringLiteral("Btn")); break;
        }
        grid->addWidget(cell, row, col);
      }
    }
    for (int i = 0; i < 4; ++i)
      (new QLabel(QStringLiteral("second %1").arg(i), second))->setGeometry(300, 100 + 40 * i, 300, 30);
    window.show();
  }
};

}  // namespace

class TestLoading : public QObject {
  Q_OBJECT

 private slots:
  void placement_on_the_page_data();
  void placement_on_the_page();
  void attach_to_the_same_page_does_nothing();
  void attach_to_another_page_moves_it();
  void detach_twice();
  void show_page_message();
  void frame_period_data();
  void frame_period();
  void a_turn_takes_eighteen_frames();
  void dots_are_drawn_where_and_how_dark();
  void hidden_overlay_runs_no_timer();
  void presses_do_not_reach_the_page();
  void the_page_shows_through_exactly_as_without_a_picture();
  void a_frame_repaints_only_the_spinner();
  void the_picture_follows_changes_of_the_page_data();
  void the_picture_follows_changes_of_the_page();
  void a_widget_above_the_spinner_is_not_painted_twice();
  void hiding_drops_the_picture_and_showing_takes_a_new_one();
};

void TestLoading::placement_on_the_page_data() {
  QTest::addColumn<QSize>("page");
  QTest::addColumn<QPoint>("pos");
  QTest::newRow("wider page: flush right, taller overlay at y 0") << QSize(900, 500) << QPoint(19, 0);
  QTest::newRow("smaller page: top-left, rest clipped") << QSize(800, 400) << QPoint(0, 0);
  QTest::newRow("larger page: right edge, centred vertically, halves rounded down")
      << QSize(1000, 701) << QPoint(119, 50);
  QTest::newRow("exact size") << QSize(881, 600) << QPoint(0, 0);
}

void TestLoading::placement_on_the_page() {
  QFETCH(QSize, page);
  QFETCH(QPoint, pos);
  QWidget window;
  window.resize(page);
  window.show();
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(&window);
  QCOMPARE(overlay->parentWidget(), &window);
  QVERIFY(!overlay->isWindow());
  QCOMPARE(overlay->pos(), pos);
  QCOMPARE(overlay->size(), QSize(881, 600));
  QVERIFY(overlay->isVisible());
  QVERIFY(overlay->spinner->timer.isActive());
}

void TestLoading::attach_to_the_same_page_does_nothing() {
  QWidget window;
  window.resize(900, 500);
  window.show();
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(&window);
  overlay->hide_page();
  window.resize(1000, 700);
  overlay->attach_to(&window);
  // Neither shown again, nor restarted, nor moved.
  QVERIFY(!overlay->isVisible());
  QVERIFY(!overlay->spinner->timer.isActive());
  QCOMPARE(overlay->pos(), QPoint(19, 0));
  overlay->show_page();
  QVERIFY(overlay->isVisible());
  QVERIFY(overlay->spinner->timer.isActive());

  overlay->attach_to(nullptr);
  QCOMPARE(overlay->attached_to(), &window);
  QVERIFY(overlay->isVisible());
}

void TestLoading::attach_to_another_page_moves_it() {
  QWidget window;
  window.resize(1024, 600);
  auto* first = new QWidget(&window);
  auto* second = new QWidget(&window);
  first->resize(900, 500);
  second->resize(800, 400);
  window.show();
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(first);
  QVERIFY(overlay->isVisible());
  overlay->attach_to(second);
  QCOMPARE(overlay->parentWidget(), second);
  QCOMPARE(overlay->attached_to(), second);
  QVERIFY(first->findChildren<LoadingWindow*>().isEmpty());
  QVERIFY(overlay->isVisible());
  QCOMPARE(overlay->pos(), QPoint(0, 0));
  QVERIFY(overlay->spinner->timer.isActive());
}

void TestLoading::detach_twice() {
  QWidget window;
  window.resize(900, 500);
  window.show();
  std::unique_ptr<LoadingWindow> overlay(make_overlay());
  overlay->attach_to(&window);
  overlay->detach();
  QCOMPARE(overlay->parentWidget(), nullptr);
  QCOMPARE(overlay->attached_to(), nullptr);
  QVERIFY(!overlay->isVisible());
  QVERIFY(!overlay->spinner->timer.isActive());
  QVERIFY(window.findChildren<LoadingWindow*>().isEmpty());
  overlay->detach();
  QCOMPARE(overlay->parentWidget(), nullptr);
  QVERIFY(!overlay->isVisible());
  // It can be attached again afterwards.
  overlay->attach_to(&window);
  QVERIFY(overlay->isVisible());
  overlay->detach();
}

void TestLoading::show_page_message() {
  QWidget window;
  window.resize(900, 500);
  window.show();
  LoadingWindow* overlay = make_overlay();
  QCOMPARE(overlay->label->text(), QStringLiteral("Loading... Please wait"));
  overlay->attach_to(&window);
  overlay->set_message(QStringLiteral("Connecting to ECU...."));
  overlay->hide_page();
  overlay->show_page();
  QCOMPARE(overlay->label->text(), QStringLiteral("Connecting to ECU...."));
  overlay->show_page(QString(""));
  QCOMPARE(overlay->label->text(), QStringLiteral("Connecting to ECU...."));
  overlay->show_page(QStringLiteral("Getting PID…"));
  QCOMPARE(overlay->label->text(), QStringLiteral("Getting PID…"));
  QVERIFY(overlay->isVisible());
}

void TestLoading::frame_period_data() {
  QTest::addColumn<int>("fps");
  QTest::addColumn<int>("period");
  QTest::newRow("60 fps: 16 ms, rounded down") << 60 << 16;
  QTest::newRow("0 fps: 16 ms") << 0 << 16;
  QTest::newRow("negative fps: 16 ms") << -5 << 16;
  QTest::newRow("30 fps: 33 ms") << 30 << 33;
  QTest::newRow("1 fps: 1000 ms") << 1 << 1000;
}

void TestLoading::frame_period() {
  QFETCH(int, fps);
  QFETCH(int, period);
  DotSpinner spinner;
  spinner.start(fps);
  QVERIFY(spinner.timer.isActive());
  QCOMPARE(spinner.timer.interval(), period);
  // A second start restarts at the new rate.
  spinner.start(1);
  QCOMPARE(spinner.timer.interval(), 1000);
  spinner.stop();
  QVERIFY(!spinner.timer.isActive());
}

void TestLoading::a_turn_takes_eighteen_frames() {
  DotSpinner spinner;
  QCOMPARE(spinner.size(), QSize(200, 200));
  spinner.update_spinner();
  QCOMPARE(spinner.angle, 20);
  for (int i = 1; i < 18; ++i) spinner.update_spinner();
  QCOMPARE(spinner.angle, 0);
  for (int i = 0; i < 17; ++i) spinner.update_spinner();
  QCOMPARE(spinner.angle, 340);

  DotSpinner big(nullptr, 8, 100, 10);
  QCOMPARE(big.size(), QSize(280, 280));
}

// The dots lie on a circle of radius 60 around (100, 100), 45 degrees apart,
// clockwise from `angle`, opacity rising to full on the last one.
void TestLoading::dots_are_drawn_where_and_how_dark() {
  for (int angle : {0, 20}) {
    DotSpinner spinner;
    spinner.angle = angle;
    QImage image(spinner.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int opacity[8] = {31, 63, 95, 127, 159, 191, 223, 255};
    for (int i = 0; i < 8; ++i) {
      const double theta = (angle + 45.0 * i) * M_PI / 180.0;
      const int left = static_cast<int>(100 + 60 * std::cos(theta) - 10);
      const int top = static_cast<int>(100 + 60 * std::sin(theta) - 10);
      const QRgb centre = image.pixel(left + 10, top + 10);
      QVERIFY2(std::abs(qAlpha(centre) - opacity[i]) <= 2,
               qPrintable(QStringLiteral("angle %1 dot %2 alpha %3").arg(angle).arg(i).arg(qAlpha(centre))));
      QCOMPARE(qRed(centre), 0);
      // Just outside the dot's bounding square, towards the centre of the ring: empty.
      const double inward = 60 - 10 - 3;
      const QRgb gap = image.pixel(static_cast<int>(100 + inward * std::cos(theta)),
                                   static_cast<int>(100 + inward * std::sin(theta)));
      QCOMPARE(qAlpha(gap), 0);
    }
    QCOMPARE(qAlpha(image.pixel(100, 100)), 0);
  }
}

void TestLoading::hidden_overlay_runs_no_timer() {
  QWidget window;
  window.resize(900, 500);
  window.show();
  LoadingWindow* overlay = make_overlay();
  QVERIFY(!overlay->spinner->timer.isActive());
  overlay->attach_to(&window);
  QVERIFY(overlay->spinner->timer.isActive());
  overlay->hide_page();
  QVERIFY(!overlay->spinner->timer.isActive());
  QVERIFY(!overlay->isVisible());
  QCOMPARE(overlay->attached_to(), &window);
  const int angle = overlay->spinner->angle;
  QTest::qWait(60);
  QCOMPARE(overlay->spinner->angle, angle);
  overlay->hide_page();  // again: nothing changes
  QVERIFY(!overlay->isVisible());
  overlay->show_page();
  QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner->angle != angle, 2000);
}

void TestLoading::presses_do_not_reach_the_page() {
  CountingPage page;
  page.resize(1024, 600);
  auto* beneath = new QLabel(QStringLiteral("beneath"), &page);
  beneath->setGeometry(300, 200, 200, 100);
  page.show();
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(&page);
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  // The widget under a point of the label is the overlay (or part of it).
  QWidget* hit = page.childAt(QPoint(400, 250));
  QVERIFY(hit == overlay || overlay->isAncestorOf(hit));
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseClick(overlay->label, Qt::LeftButton);
  QCOMPARE(page.presses, 0);
  overlay->detach();
  delete overlay;
  QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(100, 100));
  QCOMPARE(page.presses, 1);
}

// The spinner paints the page below it from a picture; what the user sees must be
// the very pixels Qt paints when the page shows through the transparent overlay.
void TestLoading::the_page_shows_through_exactly_as_without_a_picture() {
  BusyPage page;
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(&page.window);
  QVERIFY(QTest::qWaitForWindowExposed(&page.window));
  QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner->has_backdrop() && overlay->text_backdrop().valid(), 2000);
  overlay->stop();
  // The text changes on its picture, as the countdown changes it.
  overlay->set_message(QStringLiteral("Saving settings... (41s)"));
  QVERIFY(overlay->text_backdrop().valid());
  QVERIFY(same_as_without_picture(page.window, overlay->spinner));
  // A text of three lines lays the overlay out anew: the spinner moves up.
  const QPoint spinner_at = overlay->spinner->mapTo(&page.window, QPoint(0, 0));
  overlay->set_message(
      QStringLiteral("Installing update\nPlease do not turn off the device.\nDevice may restart in some time."));
  settle();
  QVERIFY(overlay->spinner->mapTo(&page.window, QPoint(0, 0)) != spinner_at);
  QVERIFY(same_as_without_picture(page.window, overlay->spinner));
  for (int frame = 0; frame < 3; ++frame) {
    overlay->spinner->update_spinner();
    QVERIFY(same_as_without_picture(page.window, overlay->spinner));
  }
  // The picture sits under the dots: the spinner's square is not blank.
  const QRect square(overlay->spinner->mapTo(&page.window, QPoint(0, 0)), overlay->spinner->size());
  const QImage shown = on_screen(page.window).copy(square);
  QVERIFY(shown.pixel(100, 100) != qRgb(0, 0, 0));
  QVERIFY(shown != QImage(shown.size(), shown.format()));
}

// Once the spinner and the text hold their pictures, a frame of the running
// spinner paints the spinner and nothing else (no widget below, no new picture).
void TestLoading::a_frame_repaints_only_the_spinner() {
  struct PaintCounter : QObject {
    QObject* spinner = nullptr;
    int others = 0, spinner_paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) (o == spinner ? spinner_paints : others)++;
      return false;
    }
  };
  BusyPage page;
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(&page.window);
  QVERIFY(QTest::qWaitForWindowExposed(&page.window));
  // The first picture can be taken while the page's start-up is still under way:
  // its last layout request, still posted, then makes the overlay take a new one.
  // Counting starts at a picture that outlives every event posted before it.
  QTRY_VERIFY_WITH_TIMEOUT((QCoreApplication::sendPostedEvents(),
                            overlay->spinner->has_backdrop() && overlay->text_backdrop().valid()),
                           2000);
  PaintCounter counter;
  counter.spinner = overlay->spinner;
  qApp->installEventFilter(&counter);
  QTRY_VERIFY_WITH_TIMEOUT(counter.spinner_paints >= 10, 3000);
  qApp->removeEventFilter(&counter);
  QCOMPARE(counter.others, 0);
  QVERIFY(overlay->spinner->has_backdrop() && overlay->text_backdrop().valid());
}

void TestLoading::the_picture_follows_changes_of_the_page_data() {
  QTest::addColumn<int>("change");
  QTest::newRow("label texts change (a queued call, as a bus message arrives)") << 0;
  QTest::newRow("page disabled") << 1;
  QTest::newRow("page emptied (widgets deleted later)") << 2;
  QTest::newRow("overlay moved to another page") << 3;
  QTest::newRow("page style changed") << 4;
}

// The spinner running on its own timer: after the page changes, the next frames
// show the changed page through the overlay, as Qt would paint it.
void TestLoading::the_picture_follows_changes_of_the_page() {
  QFETCH(int, change);
  BusyPage page;
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(page.first);
  QVERIFY(QTest::qWaitForWindowExposed(&page.window));
  DotSpinner* spinner = overlay->spinner;
  QTRY_VERIFY_WITH_TIMEOUT(spinner->has_backdrop(), 2000);
  const QRect square(spinner->mapTo(&page.window, QPoint(0, 0)), spinner->size());
  overlay->stop();
  const QImage before = frame_with_picture(page.window, spinner);
  const int before_angle = spinner->angle;
  overlay->start();

  bool done = false;
  switch (change) {
    case 0:
      QMetaObject::invokeMethod(
          &page.window,
          [&] {
            for (QLabel* label : page.labels) label->setText(QStringLiteral("changed 99.9"));
            done = true;
          },
          Qt::QueuedConnection);
      break;
    case 1:
      page.first->setEnabled(false);
      done = true;
      break;
    case 2: {
      for (QWidget* w : page.first->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != overlay) w->deleteLater();
      }
      QPointer<QLabel> one(page.labels.front());
      QTRY_VERIFY_WITH_TIMEOUT(!one, 2000);
      done = true;
      break;
    }
    case 3:
      page.second->show();
      overlay->attach_to(page.second);
      done = true;
      break;
    default:
      page.first->setStyleSheet(QStringLiteral("background-color: #602020; color: yellow;"));
      done = true;
      break;
  }
  QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
  QTRY_VERIFY_WITH_TIMEOUT(spinner->has_backdrop(), 2000);
  overlay->stop();
  QVERIFY(same_as_without_picture(page.window, spinner));
  QVERIFY(frame_with_picture(page.window, spinner, before_angle).copy(square) != before.copy(square) || change == 3);
  if (change == 3) QCOMPARE(overlay->parentWidget(), page.second);
}

// A widget stacked over the spinner would be in the picture and then painted over
// it again; the spinner then goes without a picture.
void TestLoading::a_widget_above_the_spinner_is_not_painted_twice() {
  BusyPage page;
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(page.first);
  QVERIFY(QTest::qWaitForWindowExposed(&page.window));
  QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner->has_backdrop(), 2000);
  auto* above = new QLabel(QStringLiteral("notice"), page.first);
  above->setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 80);"));
  above->setGeometry(QRect(overlay->spinner->mapTo(page.first, QPoint(50, 50)), QSize(300, 60)));
  above->show();
  overlay->stop();
  overlay->spinner->update_spinner();
  settle();
  QVERIFY(!overlay->spinner->has_backdrop());
  const QImage shown = on_screen(page.window);
  QVERIFY(shown == frame_without_picture(page.window, overlay->spinner));  // painted the ordinary way
  delete above;
  QVERIFY(same_as_without_picture(page.window, overlay->spinner));
}

void TestLoading::hiding_drops_the_picture_and_showing_takes_a_new_one() {
  BusyPage page;
  LoadingWindow* overlay = make_overlay();
  overlay->attach_to(page.first);
  QVERIFY(QTest::qWaitForWindowExposed(&page.window));
  QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner->has_backdrop(), 2000);
  overlay->hide_page();
  QVERIFY(!overlay->spinner->has_backdrop());
  // The page changes while the overlay is hidden; shown again, it shows the new page.
  for (QLabel* label : page.labels) label->setText(QStringLiteral("later"));
  overlay->show_page();
  QVERIFY(!overlay->spinner->has_backdrop());
  QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner->has_backdrop(), 2000);
  overlay->stop();
  QVERIFY(same_as_without_picture(page.window, overlay->spinner));
  overlay->detach();
  QVERIFY(!overlay->spinner->has_backdrop());
  delete overlay;
}

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
