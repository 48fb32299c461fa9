#pragma once
// The steps that turn a series into the chart's line, each on plain data: the
// points reduced to at most two vertices per pixel column, the segments between
// vertices widened into one solid vertical run per column, the runs cut to the
// plot's rows, and a column's runs written into 32-bit pixels. A run is a plain
// span of pixels, so a paint costs in proportion to the chart's width however
// many points there are and however noisy they are.
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace diag {

// The data ranges of a chart and the plot they are drawn in: seconds to x, values
// to y, in the widget's pixels (y grows downwards).
struct PlotScale {
  QRect plot;
  double x_lo = 0, x_hi = 0;
  double y_lo = 0, y_hi = 0;

  double x(double seconds) const { return plot.left() + (seconds - x_lo) / (x_hi - x_lo) * (plot.width() - 1); }
  double y(double value) const { return plot.top() + (y_hi - value) / (y_hi - y_lo) * (plot.height() - 1); }
  // The plot column (0 .. width - 1) a time falls into; times outside go to the edge.
  int column(double seconds) const {
    return std::clamp(static_cast<int>(std::lround(x(seconds))) - plot.left(), 0, plot.width() - 1);
  }
};

// The line's vertices in pieces: a piece is drawn joined, two pieces never are.
// `starts` holds the index of each piece's first vertex, in order (the first 0).
struct TrendLine {
  std::vector<QPointF> vertices;  // x: column in the plot, y: pixel row
  std::vector<size_t> starts;
  void clear() {
    vertices.clear();
    starts.clear();
  }
  bool empty() const { return vertices.empty(); }
};

// Reduces `points` (in time order; each with first_ms, t_ms, min, max and last)
// to the line's vertices: per column one vertex when its values are all equal,
// else its lowest and highest value, the one nearer the column's last value
// second, so the line goes on from where the values ended. x is the column, y the
// pixel row. Where more than `max_gap_ms` lie between a point's last value and
// the next one's first, a new piece starts: nothing is drawn for a time without
// values, even within one column.
template <typename Points>
void reduce_to_columns(const Points& points, const PlotScale& scale, qint64 max_gap_ms, TrendLine& line) {
  line.clear();
  int column = -1;
  double lo = 0, hi = 0, last = 0;
  qint64 previous_ms = 0;
  // scale.column() without a division per point: a chart reads 3000 points a line.
  const int last_column = scale.plot.width() - 1;
  const double per_ms = last_column / (scale.x_hi - scale.x_lo) / 1000.0;
  const double origin_ms = scale.x_lo * 1000.0;
  const auto column_of = [&](qint64 t_ms) {
    const double x = (static_cast<double>(t_ms) - origin_ms) * per_ms;
    return x <= 0 ? 0 : std::min(static_cast<int>(x + 0.5), last_column);
  };
  const auto emit_column = [&] {
    if (column < 0) return;
    const double x = column;
    auto& v = line.vertices;
    if (lo == hi) {
      v.emplace_back(x, scale.y(lo));
    } else if (last >= (lo + hi) / 2) {
      v.emplace_back(x, scale.y(lo));
      v.emplace_back(x, scale.y(hi));
    } else {
      v.emplace_back(x, scale.y(hi));
      v.emplace_back(x, scale.y(lo));
    }
  };
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& pt = points.at(i);
    const int c = column_of(pt.t_ms);
    const bool gap = i > 0 && pt.first_ms - previous_ms > max_gap_ms;
    if (c != column || gap) {
      emit_column();
      if (i == 0 || gap) line.starts.push_back(line.vertices.size());
      column = c;
      lo = pt.min;
      hi = pt.max;
    } else {
      lo = std::min(lo, pt.min);
      hi = std::max(hi, pt.max);
    }
    last = pt.last;
    previous_ms = pt.t_ms;
  }
  emit_column();
}

// Half the height of the dot drawn for a piece that lies in a single column
// (a lone value between two gaps), in pixels.
inline constexpr double DOT_RADIUS = 1.0;

// Per column of a plot `width` wide, the rows (top, bottom) the line covers: each
// segment between vertices of a piece widens the columns it crosses by the part
// of it above each; a piece within one column widens that column and the one
// left of it by DOT_RADIUS around its rows, so it shows as a dot (three columns
// wide once drawn). A column the line misses is left empty (top > bottom).
void widen_runs(const TrendLine& line, int width, std::vector<std::pair<double, double>>& runs);

// A column's runs as whole pixel rows within [plot_top, plot_bottom]: its own,
// and the one of the column left of it (each run is drawn two pixels wide, so the
// line has no holes where it falls steeply). Empty: top > bottom.
struct RunColumn {
  int own_top = 1, own_bottom = 0, left_top = 1, left_bottom = 0;
  bool operator==(const RunColumn&) const = default;
};
void pixel_columns(const std::vector<std::pair<double, double>>& runs, int plot_top, int plot_bottom,
                   std::vector<RunColumn>& columns);

// Writes column `x` of a plot into pixels of `scale` device pixels per pixel:
// `origin` is the plot's left edge on the image's first row, `stride` the row
// length in pixels. Two runs that touch or overlap are one span, so every pixel
// is written once.
void write_column(QRgb* origin, qsizetype stride, int scale, int x, const RunColumn& column, QRgb colour);

}  // namespace diag
