#pragma once
// A line chart of one to four live parameters' series on one time axis: x in
// seconds since the Live page was entered, each line in its own colour on its own
// automatic value range, or "No numeric values" in the chart area when no series
// has a point. One line has its value ticks on the left; two have the second's
// on the right, each in its line's colour; three or four have none, the legend
// naming each line's range instead. With two or more lines a legend above the
// plot names each parameter and its unit in its colour.
//
// A line breaks where its parameter had no value for longer than the staleness
// threshold: nothing is drawn across a time without values, and a value alone
// between two such gaps is a dot.
//
// Painted by hand rather than with a chart library: the line is reduced to one
// solid run per pixel column before drawing, so a paint costs the same for 300 or
// 3000 points, noisy or smooth, and a new point is one update() of this opaque
// widget: nothing beneath it repaints and nothing is laid out again.
#include "records/live/trend_raster.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

namespace diag {

class LiveSeries;
class LiveTrends;

class TrendChart : public QWidget {
  Q_OBJECT
 public:
  static const QString NO_VALUES_TEXT;  // "No numeric values"
  static constexpr size_t MAX_LINES = 4;
  // Per line, in order; the first is the one-parameter chart's teal.
  static const std::array<QColor, MAX_LINES> LINE_COLOURS;
  static const QColor LINE_COLOUR;  // LINE_COLOURS[0]

  explicit TrendChart(QWidget* parent = nullptr);

  // Charts parameter `index` of `trends` alone (read at every paint, so a reset
  // of the trends never leaves the chart with a stale series); nullptr charts
  // nothing.
  void set_series(LiveTrends* trends, size_t index);
  // Charts parameters `indices` of `trends` (at most MAX_LINES are taken; an
  // index the trends do not have draws nothing).
  void set_lines(LiveTrends* trends, std::vector<size_t> indices);
  const std::vector<size_t>& lines() const { return indices_; }

  // Where the lines are drawn, inside the axis labels and below the legend.
  QRect plot_rect() const;
  // The legend's text for line `i` (empty when there is none to show): name and
  // unit, with three or more lines also the range the plot spans.
  QString legend_text(size_t i) const;

  // Round values (1, 2 or 5 times a power of ten apart, about `target` steps) in
  // [lo, hi]; at most 12.
  static std::vector<double> nice_ticks(double lo, double hi, int target = 5);
  // A tick's label, with as many decimals as the tick step needs.
  static QString tick_text(double value, double step);

  // The ranges a series is drawn in (none for an empty series). Both ends of each
  // sit on round values, so they stay put while new points fall inside them.
  struct Axes {
    double x_lo = 0, x_hi = 0;  // seconds
    double y_lo = 0, y_hi = 0;
    bool operator==(const Axes&) const = default;
  };
  static std::optional<Axes> axes_for(const LiveSeries& series);
  // The ranges of every charted line: one time range for all, a value range per
  // line (y_lo == y_hi == 0 for a line without points). None when no line has a
  // point.
  struct ChartAxes {
    double x_lo = 0, x_hi = 0;
    std::array<std::pair<double, double>, MAX_LINES> y{};
    std::array<bool, MAX_LINES> has{};
    size_t lines = 0;
    bool operator==(const ChartAxes&) const = default;
  };
  std::optional<ChartAxes> chart_axes() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void make_pictures();
  void paint_background(const std::optional<ChartAxes>& axes);
  void paint_legend(QPainter& p, const std::optional<ChartAxes>& axes);
  const LiveSeries* series_of(size_t line) const;
  QString legend_text(size_t i, const std::optional<ChartAxes>& axes) const;

  QPointer<LiveTrends> trends_;
  std::vector<size_t> indices_;
  QImage background_;
  QImage frame_;  // the background with the lines, as it goes to the screen
  std::optional<ChartAxes> background_axes_;
  bool background_valid_ = false;
  // Kept between paints: no allocation per repaint.
  TrendLine line_;
  std::vector<std::pair<double, double>> runs_;  // per column: top and bottom pixel
  std::vector<RunColumn> columns_;               // per column: the rows drawn
  // What the frame holds: per line the columns written, over which background,
  // for which lines and plot; the columns a paint must write again.
  std::vector<std::vector<RunColumn>> line_columns_;
  qint64 frame_background_ = 0;
  std::vector<size_t> frame_lines_;
  QRect frame_plot_;
  bool frame_valid_ = false;
  std::vector<char> changed_;
};

}  // namespace diag
