#pragma once
// A line chart of one live parameter's series: x in seconds since the Live page
// was entered, y with an automatic range, a few labelled ticks on both axes, or
// "No numeric values" in the chart area when the series has no point.
//
// Painted by hand rather than with a chart library: the line is reduced to one
// solid run per pixel column before drawing, so a paint costs the same for 300 or
// 3000 points, noisy or smooth, and a new point is one update() of this opaque
// widget: nothing beneath it repaints and nothing is laid out again.
#include "records/live/trend_raster.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace diag {

class LiveSeries;
class LiveTrends;

class TrendChart : public QWidget {
  Q_OBJECT
 public:
  static const QString NO_VALUES_TEXT;  // "No numeric values"
  static const QColor LINE_COLOUR;

  explicit TrendChart(QWidget* parent = nullptr);

  // Charts parameter `index` of `trends` (read at every paint, so a reset of the
  // trends never leaves the chart with a stale series); nullptr charts nothing.
  void set_series(LiveTrends* trends, size_t index);

  // Where the line is drawn, inside the axis labels.
  QRect plot_rect() const;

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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void make_pictures();
  void paint_background(const std::optional<Axes>& axes);

  QPointer<LiveTrends> trends_;
  size_t index_ = 0;
  QImage background_;
  QImage frame_;  // the background with the line, as it goes to the screen
  std::optional<Axes> background_axes_;
  bool background_valid_ = false;
  // Kept between paints: no allocation per repaint.
  std::vector<QPointF> line_;                    // x: column in the plot, y: pixel
  std::vector<std::pair<double, double>> runs_;  // per column: top and bottom pixel
  std::vector<RunColumn> columns_;               // per column: the rows drawn
};

}  // namespace diag
