#pragma once
// A line chart of one live parameter's series: x in seconds since the Live page
// was entered, y with an automatic range, a few labelled ticks on both axes, or
// "No numeric values" in the chart area when the series has no point.
//
// Painted by hand rather than with a chart library: the line is reduced to at most
// two vertices per pixel column before drawing, so a paint costs the same for 300
// or 3000 points, and a new point is one update() of this opaque widget: nothing
// beneath it repaints and nothing is laid out again.
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace diag {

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<LiveTrends> trends_;
  size_t index_ = 0;
  std::vector<QPointF> line_;  // kept between paints: no allocation per repaint
};

}  // namespace diag
