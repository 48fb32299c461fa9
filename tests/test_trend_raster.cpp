// The chart's line from points to pixels, step by step, on small hand-made inputs.
#include "records/live/trend_raster.h"

#include <QTest>

#include <vector>

using diag::PlotScale;
using diag::RunColumn;
using diag::TrendLine;

namespace {

struct Pt {
  qint64 t_ms;
  double min, max, last;
  qint64 first_ms = t_ms;  // a slot with values from first_ms to t_ms
};

constexpr qint64 NO_GAP = 1000000;

// A plot 11 columns wide and 101 rows high at (10, 5): 0..10 s to columns 0..10,
// values 0..100 to rows 105..5.
PlotScale scale() { return PlotScale{QRect(10, 5, 11, 101), 0, 10, 0, 100}; }

using Runs = std::vector<std::pair<double, double>>;

}  // namespace

Q_DECLARE_METATYPE(std::vector<Pt>)

class TestTrendRaster : public QObject {
  Q_OBJECT

 private slots:
  void the_scale_maps_ends_to_the_plot_edges();
  void points_reduce_to_two_vertices_per_column();
  void a_time_without_values_breaks_the_line_data();
  void a_time_without_values_breaks_the_line();
  void segments_widen_the_columns_they_cross();
  void runs_become_whole_rows_in_the_plot();
  void a_column_writes_each_pixel_once();
};

void TestTrendRaster::the_scale_maps_ends_to_the_plot_edges() {
  const PlotScale s = scale();
  QCOMPARE(s.x(0), 10.0);
  QCOMPARE(s.x(10), 20.0);
  QCOMPARE(s.y(100), 5.0);
  QCOMPARE(s.y(0), 105.0);
  // Columns are relative to the plot; times outside fall on its edges.
  QCOMPARE(s.column(0.4), 0);
  QCOMPARE(s.column(0.6), 1);
  QCOMPARE(s.column(-30), 0);
  QCOMPARE(s.column(99), 10);
}

void TestTrendRaster::points_reduce_to_two_vertices_per_column() {
  TrendLine line;
  // Column 0: one flat point. Column 1: three points rising to their end (low
  // vertex first). Column 2: falling (high first). Column 9: a value of its own.
  const std::vector<Pt> points{{0, 50, 50, 50},    {1000, 20, 20, 20}, {1100, 10, 40, 40},   {1200, 30, 80, 80},
                               {2000, 60, 90, 90}, {2100, 0, 10, 10},  {9000, 100, 100, 100}};
  diag::reduce_to_columns(points, scale(), NO_GAP, line);
  const std::vector<QPointF> expected{{0, 55}, {1, 95}, {1, 25}, {2, 15}, {2, 105}, {9, 5}};
  QCOMPARE(line.vertices, expected);
  QCOMPARE(line.starts, std::vector<size_t>{0});

  // Nothing in, nothing out; a second call starts afresh.
  diag::reduce_to_columns(std::vector<Pt>{}, scale(), NO_GAP, line);
  QVERIFY(line.empty());
  QVERIFY(line.starts.empty());
}

void TestTrendRaster::a_time_without_values_breaks_the_line_data() {
  QTest::addColumn<std::vector<Pt>>("points");
  QTest::addColumn<std::vector<size_t>>("starts");
  // Values 0..100 s on 101 columns: one column per second.
  const auto flat = [](std::initializer_list<qint64> times) {
    std::vector<Pt> out;
    for (qint64 t : times) out.push_back({t, 50, 50, 50});
    return out;
  };
  QTest::newRow("gap just under 3 s") << flat({0, 2999, 4000}) << std::vector<size_t>{0};
  QTest::newRow("gap of exactly 3 s joins") << flat({0, 3000, 4000}) << std::vector<size_t>{0};
  QTest::newRow("gap just over 3 s") << flat({0, 3001, 4000}) << std::vector<size_t>{0, 1};
  QTest::newRow("a lone point between two gaps") << flat({0, 1000, 5000, 9000, 10000}) << std::vector<size_t>{0, 2, 3};
  QTest::newRow("a gap after the first point") << flat({0, 6000, 7000}) << std::vector<size_t>{0, 1};
  QTest::newRow("a gap before the last point") << flat({0, 1000, 7000}) << std::vector<size_t>{0, 2};
  // A slot's values span first_ms .. t_ms: the gap runs from one slot's last
  // value to the next one's first.
  QTest::newRow("measured from the last value of a slot")
      << std::vector<Pt>{{150, 50, 50, 50, 0}, {3190, 50, 50, 50, 3150}} << std::vector<size_t>{0};
  QTest::newRow("to the first value of the next")
      << std::vector<Pt>{{150, 50, 50, 50, 0}, {3190, 50, 50, 50, 3151}} << std::vector<size_t>{0, 1};
}

void TestTrendRaster::a_time_without_values_breaks_the_line() {
  QFETCH(std::vector<Pt>, points);
  QFETCH(std::vector<size_t>, starts);
  TrendLine line;
  diag::reduce_to_columns(points, PlotScale{QRect(0, 0, 101, 101), 0, 100, 0, 100}, 3000, line);
  QCOMPARE(line.starts, starts);
  QCOMPARE(line.vertices.size(), points.size());

  // A gap within one column still breaks the line there.
  diag::reduce_to_columns(std::vector<Pt>{{0, 10, 10, 10}, {3500, 90, 90, 90}},
                          PlotScale{QRect(0, 0, 2, 101), 0, 100, 0, 100}, 3000, line);
  QCOMPARE(line.vertices, (std::vector<QPointF>{{0, 90}, {0, 10}}));
  QCOMPARE(line.starts, (std::vector<size_t>{0, 1}));
}

void TestTrendRaster::segments_widen_the_columns_they_cross() {
  Runs runs;
  const auto one_piece = [](std::vector<QPointF> v) { return TrendLine{std::move(v), {0}}; };
  // A segment from (0, 10) to (4, 50): each column takes the part above it, the
  // end columns half a column's worth.
  diag::widen_runs(one_piece({{0, 10}, {4, 50}}), 6, runs);
  const double inf = INFINITY;
  QCOMPARE(runs, (Runs{{10, 15}, {15, 25}, {25, 35}, {35, 45}, {45, 50}, {inf, -inf}}));

  // A piece within one column is a dot: that column and the one left of it,
  // a pixel beyond its rows (drawn, it spans three columns).
  diag::widen_runs(one_piece({{2, 30}, {2, 70}}), 3, runs);
  QCOMPARE(runs, (Runs{{inf, -inf}, {29, 71}, {29, 71}}));
  diag::widen_runs(one_piece({{0, 42}}), 2, runs);
  QCOMPARE(runs, (Runs{{41, 43}, {inf, -inf}}));
  diag::widen_runs(TrendLine{}, 2, runs);
  QCOMPARE(runs, (Runs{{inf, -inf}, {inf, -inf}}));

  // Pieces are never joined: nothing between (1, 10) and (5, 90); the lone
  // vertex at 8 is a dot.
  diag::widen_runs(TrendLine{{{0, 10}, {1, 10}, {5, 90}, {6, 90}, {8, 50}}, {0, 2, 4}}, 10, runs);
  QCOMPARE(runs, (Runs{{10, 10},
                       {10, 10},
                       {inf, -inf},
                       {inf, -inf},
                       {inf, -inf},
                       {90, 90},
                       {90, 90},
                       {49, 51},
                       {49, 51},
                       {inf, -inf}}));
}

void TestTrendRaster::runs_become_whole_rows_in_the_plot() {
  std::vector<RunColumn> columns;
  const double inf = INFINITY;
  // Rows rounded outwards, one more at the bottom, cut to rows 5..105; each
  // column also carries the run of the column left of it.
  diag::pixel_columns(Runs{{10.2, 12.7}, {inf, -inf}, {0, 200}, {50, 50}}, 5, 105, columns);
  const std::vector<RunColumn> expected{{10, 14, 1, 0}, {1, 0, 10, 14}, {5, 105, 1, 0}, {50, 51, 5, 105}};
  QCOMPARE(columns, expected);
}

void TestTrendRaster::a_column_writes_each_pixel_once() {
  struct Case {
    const char* name;
    RunColumn column;
    int scale;
    std::vector<int> rows;  // device rows coloured in column 1
  };
  const std::vector<Case> cases{
      {"own run only", {2, 3, 1, 0}, 1, {2, 3}},
      {"left run only", {1, 0, 5, 5}, 1, {5}},
      {"touching runs as one span", {2, 3, 4, 6}, 1, {2, 3, 4, 5, 6}},
      {"apart runs each", {1, 1, 5, 6}, 1, {1, 5, 6}},
      {"empty column", {1, 0, 1, 0}, 1, {}},
      {"two device pixels per pixel", {1, 1, 1, 0}, 2, {2, 3}},
  };
  for (const Case& c : cases) {
    const int stride = 8;
    std::vector<QRgb> pixels(static_cast<size_t>(stride * 16), 0);
    diag::write_column(pixels.data(), stride, c.scale, 1, c.column, 0xff123456);
    for (int row = 0; row < 16; ++row) {
      for (int col = 0; col < stride; ++col) {
        const bool in_column = col >= c.scale && col < 2 * c.scale;
        const bool want = in_column && std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end();
        QVERIFY2((pixels[static_cast<size_t>(row * stride + col)] == 0xff123456) == want,
                 qPrintable(QStringLiteral("%1: row %2, column %3").arg(QString::fromUtf8(c.name)).arg(row).arg(col)));
      }
    }
  }
}

QTEST_GUILESS_MAIN(TestTrendRaster)
#include "test_trend_raster.moc"
