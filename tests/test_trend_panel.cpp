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
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <map>
#include <numeric>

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
    trends.reset({{"RPM", "Engine Speed", "rpm"},
                  {"ECT", "Coolant", "°C"},
                  {"TXT", "<b>Mode</b>", ""},
                  {"LOAD", "Engine Load", "%"},
                  {"O2S", "O2 Sensor", "V"}},
                 1000);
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

// Pixels of exactly `colour` in `area` (the lines are written unblended), by column.
std::map<int, std::pair<int, int>> colour_columns(const QImage& image, const QColor& colour, const QRect& area) {
  std::map<int, std::pair<int, int>> out;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) == colour.rgb()) {
        auto [it, fresh] = out.try_emplace(x, y, y);
        if (!fresh) it->second.second = y;
      }
  return out;
}

// Runs of adjacent columns: the pieces of a line, left to right, as (first x, last x).
std::vector<std::pair<int, int>> pieces(const std::map<int, std::pair<int, int>>& columns) {
  std::vector<std::pair<int, int>> out;
  for (const auto& [x, span] : columns) {
    if (!out.empty() && out.back().second == x - 1)
      out.back().second = x;
    else
      out.emplace_back(x, x);
  }
  return out;
}

// A tap of a finger on a touchscreen at `at` in `widget`, wobbling a few pixels.
void finger_tap(QWidget* widget, QPoint at) {
  static QPointingDevice* screen = QTest::createTouchDevice();
  QWidget* window = widget->window();
  const QPoint p = widget->mapTo(window, at);
  QTest::touchEvent(window, screen).press(0, p, window);
  QTest::touchEvent(window, screen).move(0, p + QPoint(2, 3), window);
  QTest::touchEvent(window, screen).release(0, p + QPoint(2, 3), window);
  QTest::qWait(50);
}

// The row of the Compare list whose text is `text`.
QListWidgetItem* compare_row(TrendPanel& panel, const QString& text) {
  const auto found = panel.compare_list->findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

void tap_compare_row(TrendPanel& panel, const QString& text) {
  QListWidgetItem* item = compare_row(panel, text);
  QVERIFY2(item, qPrintable(text));
  finger_tap(panel.compare_list->viewport(), panel.compare_list->visualItemRect(item).center());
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
  void the_line_breaks_where_no_value_came();
  void compare_adds_and_removes_parameters();
  void compared_lines_have_their_own_colours_and_scales();
  void a_kept_frame_shows_what_a_fresh_one_does();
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
  for (const size_t lines : {1, 4}) {
    Screen s;
    for (int i = 0; i < 3000; ++i)
      s.trends.feed(Json{{"RPM", 800 + i % 50}, {"ECT", 80 + i % 7}, {"LOAD", i % 100}, {"O2S", 0.1 * (i % 9)}},
                    1000 + i * 200);
    TrendPanel panel;
    panel.open(s.page, &s.trends, 0);
    for (const size_t i : {1, 3, 4})
      if (panel.shown_lines().size() < lines) QVERIFY(panel.toggle_line(i));
    QCOMPARE(panel.shown_lines().size(), lines);
    EventCounter counter(&s.window);
    counter.settle();
    QList<QRect> before;
    for (QWidget* w : panel.findChildren<QWidget*>()) before << w->geometry();

    const Json reports[] = {Json{{"RPM", "a much longer text than any number before"}, {"ECT", 90}},
                            Json{{"RPM", 1}, {"LOAD", "--"}}, Json{{"RPM", 123456.789}, {"O2S", 0.85}}};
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

void TrendPanelTest::the_line_breaks_where_no_value_came() {
  LiveTrends trends;
  trends.reset({{"RPM", "Engine Speed", "rpm"}}, 0);
  TrendChart chart;
  chart.resize(640, 260);
  chart.set_series(&trends, 0);
  qint64 t = 0;
  const auto values = [&](int seconds, const Json& value) {
    for (int i = 0; i < seconds * 5; ++i) trends.feed(Json{{"RPM", value}}, t += 200);
  };
  // 800 rpm for 10 s, a 6 s pause in which reports come without a number
  // (a text, then none at all), then 900 rpm: two pieces, no climb between.
  values(10, 800);
  values(3, "--");
  for (int i = 0; i < 15; ++i) trends.feed(Json::object(), t += 200);
  values(10, 900);
  auto cols = line_columns(chart.grab().toImage());
  auto parts = pieces(cols);
  QCOMPARE(parts.size(), size_t(2));
  // Each piece flat at its own value: the first low, the second high.
  const auto rows_of = [&](std::pair<int, int> piece) {
    int top = INT_MAX, bottom = 0;
    for (int x = piece.first; x <= piece.second; ++x) {
      top = std::min(top, cols[x].first);
      bottom = std::max(bottom, cols[x].second);
    }
    return std::pair{top, bottom};
  };
  QVERIFY(rows_of(parts[0]).first > rows_of(parts[1]).second);
  QVERIFY(rows_of(parts[0]).second - rows_of(parts[0]).first <= 2);
  // The figures still count every value.
  QCOMPARE(trends.series(0).figures().min, QString("800 rpm"));
  QCOMPARE(trends.series(0).figures().max, QString("900 rpm"));

  // One value alone between two pauses: a dot of its own between the pieces.
  t += 5000;
  trends.feed(Json{{"RPM", 850}}, t);
  t += 5000;
  values(5, 900);
  cols = line_columns(chart.grab().toImage());
  parts = pieces(cols);
  QCOMPARE(parts.size(), size_t(4));
  const auto dot = parts[2];
  QVERIFY2(dot.second - dot.first + 1 >= 3 && dot.second - dot.first + 1 <= 4,
           qPrintable(QString("dot %1 wide").arg(dot.second - dot.first + 1)));
  QVERIFY(rows_of(dot).second - rows_of(dot).first + 1 >= 3);
}

void TrendPanelTest::compare_adds_and_removes_parameters() {
  Screen s;
  for (int i = 0; i < 50; ++i)
    s.trends.feed(Json{{"RPM", 800 + i}, {"ECT", 80 + i % 5}, {"LOAD", i}, {"O2S", 0.02 * i}}, 2000 + i * 200);
  TrendPanel panel(s.page, s.page->size());
  panel.open(s.page, &s.trends, 0);
  QTest::qWait(20);
  QCOMPARE(panel.compare_button->text(), QString("Compare"));
  QVERIFY(panel.compare_button->height() >= 48);
  QVERIFY(!panel.compare_list_shown());
  QCOMPARE(panel.shown_lines(), std::vector<size_t>{0});

  // The list: the other shown parameters by their tile names (markup as text),
  // finger-sized rows, over the chart.
  QTest::mouseClick(panel.compare_button, Qt::LeftButton);
  QVERIFY(panel.compare_list_shown());
  QStringList rows;
  for (int i = 0; i < panel.compare_list->count(); ++i) {
    rows << panel.compare_list->item(i)->text();
    QVERIFY(panel.compare_list->visualItemRect(panel.compare_list->item(i)).height() >= 48);
  }
  QCOMPARE(rows, QStringList({"Coolant", "<b>Mode</b>", "Engine Load", "O2 Sensor"}));
  QVERIFY(panel.compare_list->geometry().intersects(panel.chart->geometry()));

  // A finger's tap adds the line and closes the list; the figures gain a row.
  const int chart_height = panel.chart->height();
  tap_compare_row(panel, "Coolant");
  QVERIFY(!panel.compare_list_shown());
  QCOMPARE(panel.shown_lines(), (std::vector<size_t>{0, 1}));
  QCOMPARE(panel.chart->lines(), (std::vector<size_t>{0, 1}));
  QVERIFY(panel.figure_rows[1][0]->isVisible());
  QVERIFY(!panel.figure_rows[2][0]->isVisible());
  QCOMPARE(panel.figure_line_names[0]->text(), QString("Engine Speed"));
  QCOMPARE(panel.figure_line_names[1]->text(), QString("Coolant"));
  QCOMPARE(panel.figure_rows[1][0]->text(), QString("84 °C"));
  QCOMPARE(panel.figure_rows[1][1]->text(), QString("80 °C"));
  QVERIFY(panel.chart->height() < chart_height);
  // Every row fits in the frame, above Record.
  QVERIFY(panel.figure_rows[1][0]->mapTo(&panel, QPoint(0, panel.figure_rows[1][0]->height())).y() <
          panel.record_button->mapTo(&panel, QPoint()).y());

  // Up to four; a full chart takes no other; picking an added one removes it.
  QTest::mouseClick(panel.compare_button, Qt::LeftButton);
  QVERIFY(compare_row(panel, "\u2713 Coolant"));
  tap_compare_row(panel, "<b>Mode</b>");
  QTest::mouseClick(panel.compare_button, Qt::LeftButton);
  tap_compare_row(panel, "Engine Load");
  QCOMPARE(panel.shown_lines(), (std::vector<size_t>{0, 1, 2, 3}));
  QTest::mouseClick(panel.compare_button, Qt::LeftButton);
  QVERIFY(!(compare_row(panel, "O2 Sensor")->flags() & Qt::ItemIsEnabled));
  tap_compare_row(panel, "O2 Sensor");
  QCOMPARE(panel.shown_lines(), (std::vector<size_t>{0, 1, 2, 3}));
  QVERIFY(!panel.toggle_line(4));
  tap_compare_row(panel, "\u2713 Coolant");
  QVERIFY(!panel.compare_list_shown());
  QCOMPARE(panel.shown_lines(), (std::vector<size_t>{0, 2, 3}));
  QCOMPARE(panel.figure_line_names[1]->text(), QString("<b>Mode</b>"));
  QVERIFY(!panel.figure_rows[3][0]->isVisible());
  // The opened parameter stays; reopening starts with it alone, list closed.
  QVERIFY(!panel.toggle_line(0));
  QTest::mouseClick(panel.compare_button, Qt::LeftButton);
  panel.open(s.page, &s.trends, 1);
  QVERIFY(!panel.compare_list_shown());
  QCOMPARE(panel.shown_lines(), std::vector<size_t>{1});
  QCOMPARE(panel.chart->height(), chart_height);
}

void TrendPanelTest::compared_lines_have_their_own_colours_and_scales() {
  LiveTrends trends;
  trends.reset({{"RPM", "Engine Speed", "rpm"}, {"ECT", "Coolant", "°C"}, {"LOAD", "Load", "%"}, {"O2S", "O2", "V"}},
               0);
  // Four values on very different ranges, each rising in a quarter of its own
  // of 60 s (so that each shows where the others lie flat).
  const auto rise = [](int i, int k) { return std::clamp((i - 15 * k) / 15.0, 0.0, 1.0); };
  for (int i = 0; i <= 60; ++i)
    trends.feed(Json{{"RPM", 800 + 2200 * rise(i, 0)},
                     {"ECT", 80 + 15 * rise(i, 1)},
                     {"LOAD", 100 * rise(i, 2)},
                     {"O2S", 0.1 + 0.8 * rise(i, 3)}},
                1000 + i * 1000);
  TrendChart chart;
  chart.resize(684, 260);
  const auto& colours = TrendChart::LINE_COLOURS;
  QCOMPARE(colours[0], TrendChart::LINE_COLOUR);
  for (size_t n = 1; n <= 4; ++n) {
    std::vector<size_t> lines(n);
    std::iota(lines.begin(), lines.end(), size_t(0));
    chart.set_lines(&trends, lines);
    const QImage image = chart.grab().toImage();
    const QRect plot = chart.plot_rect();
    for (size_t i = 0; i < n; ++i) {
      // Each line spans its own range: from near the plot's bottom to near its top.
      const auto cols = colour_columns(image, colours[i], plot);
      QVERIFY2(!cols.empty(), qPrintable(QString("%1 lines, line %2").arg(n).arg(i)));
      QVERIFY(cols.begin()->second.second > plot.bottom() - plot.height() / 4);
      QVERIFY(cols.rbegin()->second.first < plot.top() + plot.height() / 4);
    }
    // A legend from two lines on: name and unit, with three or more the range.
    QCOMPARE(chart.legend_text(0).isEmpty(), n == 1);
    if (n == 2) {
      QCOMPARE(chart.legend_text(1), QString("Coolant (°C)"));
      // The second's scale on the right, in its colour.
      int right_labels = 0;
      for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.right() + 2; x < image.width(); ++x)
          if (qAbs(qRed(image.pixel(x, y)) - colours[1].red()) < 40 &&
              qAbs(qGreen(image.pixel(x, y)) - colours[1].green()) < 40 &&
              qAbs(qBlue(image.pixel(x, y)) - colours[1].blue()) < 40)
            ++right_labels;
      QVERIFY(right_labels > 20);
    }
    if (n >= 3) {
      QCOMPARE(chart.legend_text(2), QString("Load (%) -20 \u2013 120"));
      QVERIFY(chart.legend_text(1).startsWith("Coolant (°C) "));
    }
  }
  // The colours differ in more than red against green: in blue or lightness too.
  for (size_t a = 0; a < colours.size(); ++a)
    for (size_t b = a + 1; b < colours.size(); ++b)
      QVERIFY(qAbs(colours[a].blue() - colours[b].blue()) > 40 ||
              qAbs(colours[a].lightness() - colours[b].lightness()) > 40);
}

void TrendPanelTest::a_kept_frame_shows_what_a_fresh_one_does() {
  // A chart patches only the columns a report changed; after reports that add
  // points, leave gaps, drop the oldest from the window and move the ranges,
  // it must look exactly as a chart drawn from nothing.
  LiveTrends trends;
  trends.reset({{"RPM", "Engine Speed", "rpm"}, {"ECT", "Coolant", "°C"}, {"LOAD", "Load", "%"}}, 0);
  qint64 t = 0;
  for (int i = 0; i < 3000; ++i)
    trends.feed(Json{{"RPM", 800 + (i * 37) % 200}, {"ECT", 80 + i % 7}, {"LOAD", i % 100}}, t += 200);
  TrendChart kept;
  kept.resize(684, 240);
  for (const std::vector<size_t>& lines : {std::vector<size_t>{0}, std::vector<size_t>{0, 1, 2}}) {
    kept.set_lines(&trends, lines);
    for (int step = 0; step < 12; ++step) {
      kept.grab();
      if (step == 4) t += 5000;  // a gap
      const Json report = step == 8 ? Json{{"RPM", 5000}, {"ECT", 80}} : Json{{"RPM", 850 + step}, {"LOAD", step}};
      trends.feed(report, t += 200);
      TrendChart fresh;
      fresh.resize(kept.size());
      fresh.set_lines(&trends, lines);
      QVERIFY2(kept.grab().toImage() == fresh.grab().toImage(),
               qPrintable(QString("%1 lines, step %2").arg(lines.size()).arg(step)));
    }
  }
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
