// The waiting overlay: where it sits on a page, how it moves between pages, its
// text, its frame timer, and the ring of dots it draws.
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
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

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
