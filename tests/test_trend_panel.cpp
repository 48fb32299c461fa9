// The trend panel over the Live page: what it shows, that a report costs one
// repaint of the panel's own changed parts and no relayout, the stale notice, the
// Record button and Close; the chart's line and ticks; the grey look of a stale
// value.
#include "pages/btnstyle.h"
#include "pages/stale_value.h"
#include "records/live/live_trends.h"
#include "records/live/trend_chart.h"
#include "records/live/trend_panel.h"
#include "widgets/finger_scroll.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <map>

using diag::Json;
using diag::LiveTrends;
using diag::TrendChart;
using diag::TrendPanel;

namespace {

// Counts, from its making on, the window's repaints, every layout request and the
// paints of each widget.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~EventCounter() override { qApp->removeEventFilter(this); }
  // Delivers everything pending until three passes in a row deliver nothing, then
  // forgets what it counted.
  void settle() {
    for (int idle = 0, pass = 0; idle < 3 && pass < 1000; ++pass) {
      const long before = events_;
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      idle = events_ == before ? idle + 1 : 0;
    }
  }
  void reset() {
    repaints = layouts = 0;
    paints.clear();
  }
  int repaints = 0;
  int layouts = 0;
  std::map<QObject*, int> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++events_;
    if (event->type() == QEvent::UpdateRequest && watched == window_) ++repaints;
    if (event->type() == QEvent::LayoutRequest) ++layouts;
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }

 private:
  QWidget* window_;
  long events_ = 0;
};

// The window as the device has it: a sidebar on the left, the Live page beside it
// with a tile of its own.
struct Screen {
  Screen() {
    window.resize(1024, 600);
    sidebar = new QPushButton(QStringLiteral("Home"), &window);
    sidebar->setGeometry(0, 0, 143, 600);
    page = new QWidget(&window);
    page->setGeometry(143, 0, 881, 600);
    tile = new QLabel(QStringLiteral("-- rpm"), page);
    tile->setGeometry(20, 20, 150, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trends.reset({{"RPM", "Engine Speed", "rpm"}, {"ECT", "Coolant", "°C"}, {"TXT", "<b>Mode</b>", ""}}, 1000);
  }
  QWidget window;
  QPushButton* sidebar = nullptr;
  QWidget* page = nullptr;
  QLabel* tile = nullptr;
  LiveTrends trends;
};

QStringList figure_texts(const TrendPanel& panel) {
  QStringList out;
  for (QLabel* l : panel.figure_values) out << l->text();
  return out;
}

// Pixels of the chart's line colour (teal, on white: antialiased edges included),
// by column; greys (grid, labels, frame) are not.
bool is_line(QRgb c) { return qGreen(c) - qRed(c) > 40 && qBlue(c) - qRed(c) > 40; }

std::map<int, std::pair<int, int>> line_columns(const QImage& image) {
  std::map<int, std::pair<int, int>> out;  // x -> (top y, bottom y)
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (is_line(image.pixel(x, y))) {
        auto [it, fresh] = out.try_emplace(x, y, y);
        if (!fresh) it->second.second = y;
      }
  return out;
}

// Pixels of text (dark grey or black) in an area.
int dark_pixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128 && !is_line(image.pixel(x, y))) ++n;
  return n;
}

}  // namespace

class TrendPanelTest : public QObject {
  Q_OBJECT
 private slots:
  void shows_the_parameter_and_its_figures();
  void a_report_repaints_the_panel_once_without_relayout();
  void opening_shows_the_dimmed_page_and_its_later_changes();
  void painting_the_first_frame_twice_dims_the_page_once();
  void says_how_long_a_stale_parameter_has_been_quiet();
  void record_button_and_close();
  void the_buttons_show_their_state();
  void a_reset_of_the_trends_while_open_is_harmless();
  void nice_ticks_data();
  void nice_ticks();
  void chart_draws_the_line_or_says_there_are_no_values();
  void a_stale_value_turns_grey_in_one_repaint();
};

void TrendPanelTest::shows_the_parameter_and_its_figures() {
  Screen s;
  TrendPanel panel;
  panel.open(s.page, &s.trends, 0);
  QVERIFY(panel.isVisible());
  QCOMPARE(panel.parentWidget(), s.page);
  QCOMPARE(panel.geometry(), s.page->rect());
  QCOMPARE(panel.title_label->text(), QString("Engine Speed (rpm)"));
  QCOMPARE(panel.shown_index(), std::optional<size_t>(0));
  QStringList names;
  for (QLabel* l : panel.figure_names) names << l->text();
  QCOMPARE(names, QStringList({"Now", "Min", "Max", "Avg"}));
  QCOMPARE(figure_texts(panel), QStringList({"-- rpm", "-- rpm", "-- rpm", "-- rpm"}));

  // The panel follows the trends by itself.
  s.trends.feed(Json{{"RPM", 850}}, 2000);
  s.trends.feed(Json{{"RPM", 910}}, 3000);
  s.trends.feed(Json{{"RPM", 880.5}}, 4000);
  QCOMPARE(figure_texts(panel), QStringList({"880.5 rpm", "850 rpm", "910 rpm", "880.2 rpm"}));

  // The tile's fonts; every text as plain text, markup in a name included.
  QCOMPARE(panel.figure_names[0]->font().pointSize(), 12);
  QVERIFY(panel.figure_names[0]->font().bold());
  QCOMPARE(panel.figure_values[0]->font().pixelSize(), 18);
  QVERIFY(panel.figure_values[0]->font().bold());
  for (QLabel* l : panel.findChildren<QLabel*>()) QCOMPARE(l->textFormat(), Qt::PlainText);
  panel.open(s.page, &s.trends, 2);
  QCOMPARE(panel.title_label->text(), QString("<b>Mode</b>"));
  s.trends.feed(Json{{"TXT", "<i>idle</i>"}}, 5000);
  QCOMPARE(figure_texts(panel), QStringList({"<i>idle</i> ", "-- ", "-- ", "-- "}));
  // The frame holds, top to bottom: name, notice, chart, figures, Record, Close.
  QVERIFY(panel.title_label->mapTo(&panel, QPoint()).y() < panel.chart->mapTo(&panel, QPoint()).y());
  QVERIFY(panel.chart->mapTo(&panel, QPoint()).y() < panel.figure_values[0]->mapTo(&panel, QPoint()).y());
  QVERIFY(panel.record_button->mapTo(&panel, QPoint()).y() < panel.close_button->mapTo(&panel, QPoint()).y());
  QVERIFY(panel.content_frame->geometry().contains(panel.close_button->mapTo(&panel, QPoint())));
}

void TrendPanelTest::a_report_repaints_the_panel_once_without_relayout() {
  Screen s;
  for (int i = 0; i < 3000; ++i) s.trends.feed(Json{{"RPM", 800 + i % 50}}, 1000 + i * 200);
  TrendPanel panel;
  panel.open(s.page, &s.trends, 0);
  EventCounter counter(&s.window);
  counter.settle();
  QList<QRect> before;
  for (QWidget* w : panel.findChildren<QWidget*>()) before << w->geometry();

  const Json reports[] = {Json{{"RPM", "a much longer text than any number before"}}, Json{{"RPM", 1}},
                          Json{{"RPM", 123456.789}}};
  qint64 t = 1000 + 3000 * 200;
  for (const Json& r : reports) {
    counter.reset();
    s.trends.feed(r, t += 200);
    panel.set_stale_seconds(t % 400 ? 0 : 5);
    counter.settle();
    QCOMPARE(counter.repaints, 1);
    QCOMPARE(counter.layouts, 0);
    // Only what changed paints: the chart and figure labels, never the frame, the
    // dimmed layer or the page beneath.
    QCOMPARE(counter.paints[panel.chart], 1);
    QCOMPARE(counter.paints[&panel], 0);
    QCOMPARE(counter.paints[panel.content_frame], 0);
    QCOMPARE(counter.paints[s.page], 0);
    QCOMPARE(counter.paints[s.tile], 0);
  }
  QList<QRect> after;
  for (QWidget* w : panel.findChildren<QWidget*>()) after << w->geometry();
  QCOMPARE(after, before);
}

// The pixels of the window's buffer: what the user sees.
QImage on_screen(QWidget& window) {
  return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void TrendPanelTest::opening_shows_the_dimmed_page_and_its_later_changes() {
  Screen s;
  s.tile->setStyleSheet(
      QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #ffffff, stop:1 #2fa3a3);"));
  s.trends.feed(Json{{"RPM", 850}}, 2000);
  EventCounter counter(&s.window);
  counter.settle();
  TrendPanel panel;
  counter.reset();
  panel.open(s.page, &s.trends, 0);
  counter.settle();
  // The first frame takes the page from the window's buffer: nothing of the page
  // paints again, and what shows is what Qt paints through the dimmed layer.
  QCOMPARE(counter.paints[s.tile], 0);
  QCOMPARE(counter.paints[s.page], 0);
  const QImage first = on_screen(s.window);
  QVERIFY(!panel.testAttribute(Qt::WA_OpaquePaintEvent));
  s.window.repaint();
  QCOMPARE(first, on_screen(s.window));

  // Afterwards the page beneath shows its changes through the layer.
  const QPoint in_tile = s.tile->mapTo(&s.window, QPoint(10, 50));  // left of the frame
  QVERIFY(!panel.content_frame->geometry().contains(panel.mapFrom(&s.window, in_tile)));
  counter.reset();
  s.tile->setStyleSheet(QStringLiteral("background: black;"));
  counter.settle();
  QCOMPARE(counter.paints[s.tile], 1);
  const QImage later = on_screen(s.window);
  QVERIFY(later.pixel(in_tile) != first.pixel(in_tile));
  s.window.repaint();
  QCOMPARE(later, on_screen(s.window));
}

void TrendPanelTest::painting_the_first_frame_twice_dims_the_page_once() {
  Screen s;
  EventCounter counter(&s.window);
  // Made on the page, as the Live page's controller makes it: laid out already.
  TrendPanel panel(s.page, s.page->size());
  counter.settle();
  panel.open(s.page, &s.trends, 0);
  // Two paints before the event loop turns the layer translucent again; the page
  // left of the frame (the tile included) is what the dimming alone makes.
  panel.repaint();
  panel.repaint();
  const QRect left(s.page->mapTo(&s.window, QPoint()), QSize(panel.content_frame->x(), s.page->height()));
  const QImage twice = on_screen(s.window).copy(left);
  counter.settle();
  s.window.repaint();
  QCOMPARE(twice, on_screen(s.window).copy(left));
}

void TrendPanelTest::says_how_long_a_stale_parameter_has_been_quiet() {
  Screen s;
  TrendPanel panel;
  panel.open(s.page, &s.trends, 0);
  QCOMPARE(panel.stale_label->text(), QString());
  panel.refresh_stale(60000);  // no report yet: never stale
  QCOMPARE(panel.stale_label->text(), QString());
  s.trends.feed(Json{{"RPM", 850}}, 10000);
  panel.refresh_stale(12999);
  QCOMPARE(panel.stale_label->text(), QString());
  panel.refresh_stale(14500);
  QCOMPARE(panel.stale_label->text(), QString("No data for 4 s"));
  // Figures stay as they were; the next value ends it.
  QCOMPARE(panel.figure_values[0]->text(), QString("850 rpm"));
  s.trends.feed(Json{{"RPM", 851}}, 15000);
  panel.refresh_stale(15100);
  QCOMPARE(panel.stale_label->text(), QString());
}

void TrendPanelTest::record_button_and_close() {
  Screen s;
  TrendPanel panel;
  QSignalSpy toggled(&panel, &TrendPanel::record_toggled);
  QSignalSpy closed(&panel, &TrendPanel::closed);
  QSignalSpy sidebar_clicked(s.sidebar, &QPushButton::clicked);
  panel.open(s.page, &s.trends, 0);
  QTest::qWait(20);
  QCOMPARE(panel.record_button->text(), QString("Record"));
  QCOMPARE(panel.record_button->styleSheet(), diag::btnstyle);
  // Finger-sized, and drawn otherwise while held down.
  for (QPushButton* b : {panel.record_button, panel.close_button}) {
    QVERIFY2(b->height() >= diag::FINGER_PX, qPrintable(b->text()));
    const QImage up = b->grab().toImage();
    b->setDown(true);
    const QImage down = b->grab().toImage();
    b->setDown(false);
    QVERIFY2(up != down, qPrintable(b->text()));
  }
  QTest::mouseClick(panel.record_button, Qt::LeftButton);
  QCOMPARE(toggled.count(), 1);
  QCOMPARE(toggled[0][0].toBool(), true);
  QCOMPARE(panel.record_button->text(), QString("Record"));  // until the recorder says so
  panel.set_recording(true);
  QCOMPARE(panel.record_button->text(), QString("Stop"));
  QTest::mouseClick(panel.record_button, Qt::LeftButton);
  QCOMPARE(toggled[1][0].toBool(), false);
  panel.set_recording(false);
  QCOMPARE(panel.record_button->text(), QString("Record"));

  // The sidebar stays usable while the panel shows.
  QTest::mouseClick(s.sidebar, Qt::LeftButton);
  QCOMPARE(sidebar_clicked.count(), 1);
  QVERIFY(s.sidebar->isEnabled());

  QCOMPARE(panel.close_button->text(), QString("Close"));
  QTest::mouseClick(panel.close_button, Qt::LeftButton);
  QCOMPARE(closed.count(), 1);
  QVERIFY(!panel.isVisible());
  QVERIFY(!panel.is_open());
  // Closed, it no longer follows the trends; a second dismiss does nothing.
  s.trends.feed(Json{{"RPM", 850}}, 2000);
  QCOMPARE(panel.figure_values[0]->text(), QString("-- rpm"));
  panel.dismiss();
  QCOMPARE(closed.count(), 1);
  panel.open(s.page, &s.trends, 0);
  QVERIFY(panel.isVisible());
  QCOMPARE(panel.figure_values[0]->text(), QString("850 rpm"));
}

void TrendPanelTest::the_buttons_show_their_state() {
  Screen s;
  TrendPanel panel;
  panel.open(s.page, &s.trends, 0);
  EventCounter counter(&s.window);
  counter.settle();
  auto look = [&](QWidget* w) {
    counter.settle();
    return on_screen(s.window).copy(QRect(w->mapTo(&s.window, QPoint()), w->size()));
  };
  const QImage record = look(panel.record_button);
  // Whatever the button's look at rest is drawn from, a pressed button, another
  // text and a disabled button show as such, and the look at rest comes back.
  panel.record_button->setDown(true);
  QVERIFY(look(panel.record_button) != record);
  panel.record_button->setDown(false);
  QCOMPARE(look(panel.record_button), record);
  panel.set_recording(true);
  QVERIFY(look(panel.record_button) != record);
  panel.set_recording(false);
  QCOMPARE(look(panel.record_button), record);
  panel.record_button->setEnabled(false);
  QVERIFY(look(panel.record_button) != record);
  panel.record_button->setEnabled(true);
  QCOMPARE(look(panel.record_button), record);
}

void TrendPanelTest::a_reset_of_the_trends_while_open_is_harmless() {
  Screen s;
  s.trends.feed(Json{{"ECT", 88}}, 2000);
  TrendPanel panel;
  panel.open(s.page, &s.trends, 1);
  QCOMPARE(panel.figure_values[0]->text(), QString("88 °C"));
  s.trends.reset({{"RPM", "Engine Speed", "rpm"}}, 5000);
  s.trends.feed(Json{{"RPM", 1}}, 6000);
  QCOMPARE(figure_texts(panel), QStringList({"", "", "", ""}));
  const QImage image = panel.chart->grab().toImage();
  QVERIFY(line_columns(image).empty());
}

void TrendPanelTest::nice_ticks_data() {
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<QStringList>("labels");
  QTest::newRow("0 to 10") << 0.0 << 10.0 << QStringList{"0", "2", "4", "6", "8", "10"};
  QTest::newRow("0 to 1") << 0.0 << 1.0 << QStringList{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"};
  QTest::newRow("engine speed") << 837.0 << 912.0 << QStringList{"840", "860", "880", "900"};
  QTest::newRow("across zero") << -3.2 << 4.1 << QStringList{"-3", "-2", "-1", "0", "1", "2", "3", "4"};
  QTest::newRow("small voltages") << 13.91 << 14.07 << QStringList{"13.95", "14.00", "14.05"};
  QTest::newRow("ten minutes") << 0.0 << 600.0 << QStringList{"0", "100", "200", "300", "400", "500", "600"};
  QTest::newRow("one value") << 5.0 << 5.0 << QStringList{"5"};
  QTest::newRow("beyond a million") << 0.0 << 4e6 << QStringList{"0", "1e+06", "2e+06", "3e+06", "4e+06"};
  QTest::newRow("not finite") << 0.0 << qInf() << QStringList{};
}

void TrendPanelTest::nice_ticks() {
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(QStringList, labels);
  const auto ticks = TrendChart::nice_ticks(lo, hi);
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 0;
  QStringList shown;
  for (double v : ticks) shown << TrendChart::tick_text(v, step);
  QCOMPARE(shown, labels);
}

void TrendPanelTest::chart_draws_the_line_or_says_there_are_no_values() {
  LiveTrends trends;
  trends.reset({{"RPM", "Engine Speed", "rpm"}, {"TXT", "Mode", ""}}, 0);
  TrendChart chart;
  chart.resize(640, 260);
  // Only texts: no line, the notice in the middle of the chart area.
  trends.feed(Json{{"TXT", "idle"}}, 1000);
  chart.set_series(&trends, 1);
  QImage image = chart.grab().toImage();
  QVERIFY(line_columns(image).empty());
  const QRect plot = chart.plot_rect();
  const QRect middle(plot.center() - QPoint(80, 12), QSize(160, 24));
  QVERIFY(dark_pixels(image, middle) > 50);
  QCOMPARE(dark_pixels(image, plot.adjusted(2, 2, -2, -2)), dark_pixels(image, middle));

  // A value rising over 100 s: a line across the chart from bottom left to top right.
  for (int i = 0; i <= 100; ++i) trends.feed(Json{{"RPM", 800 + i}}, 1000 + i * 1000);
  chart.set_series(&trends, 0);
  image = chart.grab().toImage();
  const auto cols = line_columns(image);
  QVERIFY(!cols.empty());
  // The axes end on round values just beyond the data.
  QVERIFY(cols.begin()->first <= plot.left() + plot.width() / 20);
  QVERIFY(cols.rbegin()->first >= plot.right() - plot.width() / 20);
  QVERIFY(cols.begin()->second.second > plot.bottom() - plot.height() / 3);
  QVERIFY(cols.rbegin()->second.first < plot.top() + plot.height() / 3);
  QCOMPARE(dark_pixels(image, middle), 0);
  // Nothing of the line outside the plot area.
  for (const auto& [x, span] : cols) QVERIFY(plot.contains(x, span.first) && plot.contains(x, span.second));

  // A single point still shows.
  trends.reset(trends.params(), 0);
  trends.feed(Json{{"RPM", 5}}, 100);
  QVERIFY(!line_columns(chart.grab().toImage()).empty());
}

void TrendPanelTest::a_stale_value_turns_grey_in_one_repaint() {
  QWidget window;
  window.resize(400, 200);
  // A value label of fixed size as in the page's value slots, styled as the page does.
  auto* slot = new QWidget(&window);
  slot->setGeometry(10, 10, 200, 40);
  auto* label = new QLabel(QStringLiteral("850 rpm"), slot);
  QFont font;
  font.setPixelSize(18);
  font.setBold(true);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: black;"));
  label->setFixedSize(200, 40);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  EventCounter counter(&window);
  counter.settle();

  for (bool stale : {true, false}) {
    counter.reset();
    diag::set_value_stale(label, stale);
    counter.settle();
    QCOMPARE(counter.repaints, 1);
    QCOMPARE(counter.layouts, 0);
    QCOMPARE(label->palette().color(QPalette::WindowText), stale ? QColor("#8a8a8a") : QColor(Qt::black));
    QCOMPARE(label->font(), font);
    QCOMPARE(label->size(), QSize(200, 40));
    // Saying it again changes nothing.
    counter.reset();
    diag::set_value_stale(label, stale);
    counter.settle();
    QCOMPARE(counter.repaints, 0);
  }
  diag::set_value_stale(nullptr, true);
}

QTEST_MAIN(TrendPanelTest)
#include "test_trend_panel.moc"
