/*
 * Turns a line's vertices into pixels in three passes: fractional row ranges per column, then
 * whole rows cut to the plot, then filled spans. Nothing is kept between calls, and the vectors
 * handed from pass to pass are assigned afresh, so a caller can reuse them. In both range forms a
 * first bound greater than the second means empty.
 */
#include "records/live/trend_raster.h"

#include <cmath>

namespace diag {

void widen_runs(const TrendLine& line, int width, std::vector<std::pair<double, double>>& runs) {
  // Inverted infinities let the first widening set both bounds and leave an untouched column
  // empty.
  runs.assign(static_cast<size_t>(std::max(width, 0)), {INFINITY, -INFINITY});
  const auto& v = line.vertices;
  if (v.empty() || width <= 0) return;
  const auto widen = [&](int x, double a, double b) {
    // A dot in column 0 also asks for column -1, which is dropped here.
    if (x < 0 || x >= width) return;
    auto& run = runs[static_cast<size_t>(x)];
    run.first = std::min({run.first, a, b});
    run.second = std::max({run.second, a, b});
  };
  for (size_t p = 0; p < line.starts.size(); ++p) {
    const size_t begin = line.starts[p];
    const size_t end = p + 1 < line.starts.size() ? line.starts[p + 1] : v.size();
    if (begin >= end || end > v.size()) continue;
    if (v[begin].x() == v[end - 1].x()) {
      // Within one column: a dot.
      double top = v[begin].y(), bottom = top;
      for (size_t i = begin + 1; i < end; ++i) {
        top = std::min(top, v[i].y());
        bottom = std::max(bottom, v[i].y());
      }
      const int x = static_cast<int>(v[begin].x());
      widen(x - 1, top - DOT_RADIUS, bottom + DOT_RADIUS);
      widen(x, top - DOT_RADIUS, bottom + DOT_RADIUS);
      continue;
    }
    widen(static_cast<int>(v[begin].x()), v[begin].y(), v[begin].y());
    for (size_t i = begin + 1; i < end; ++i) {
      const QPointF a = v[i - 1], b = v[i];
      const int x0 = static_cast<int>(a.x()), x1 = static_cast<int>(b.x());
      if (x0 == x1) {
        widen(x0, a.y(), b.y());
        continue;
      }
      // Across columns x0 .. x1: each takes the part of the segment over it.
      const double slope = (b.y() - a.y()) / (x1 - x0);
      for (int x = x0; x <= x1; ++x) {
        // From (2, 10) to (4, 20) the slope is 5: column 2 gets rows 10 to 12.5, column 3 gets
        // 12.5 to 17.5, column 4 gets 17.5 to 20.
        const double from = std::max(x - 0.5, double(x0)) - x0, to = std::min(x + 0.5, double(x1)) - x0;
        widen(x, a.y() + slope * from, a.y() + slope * to);
      }
    }
  }
}

void pixel_columns(const std::vector<std::pair<double, double>>& runs, int plot_top, int plot_bottom,
                   std::vector<RunColumn>& columns) {
  const size_t width = runs.size();
  columns.assign(width, RunColumn{});
  for (size_t x = 0; x < width; ++x) {
    const auto& run = runs[x];
    // Must come before the casts: converting an infinity to int is undefined.
    if (run.first > run.second) continue;
    const int top = std::max(static_cast<int>(std::floor(run.first)), plot_top);
    // The bottom row is inclusive, so a flat run at 12.0 covers rows 12 and 13. A run wholly
    // outside the plot ends up with top > bottom, hence empty.
    const int bottom = std::min(static_cast<int>(std::ceil(run.second)) + 1, plot_bottom);
    columns[x].own_top = top;
    columns[x].own_bottom = bottom;
    if (x + 1 < width) {
      columns[x + 1].left_top = top;
      columns[x + 1].left_bottom = bottom;
    }
  }
}

// Does no bounds check: x and the rows must lie within the image.
void write_column(QRgb* origin, qsizetype stride, int scale, int x, const RunColumn& c, QRgb colour) {
  const auto span = [&](int top, int bottom) {
    if (scale == 1) {
      // The common case, one store per row: a noisy line fills whole columns.
      QRgb* px = origin + top * stride + x;
      for (int y = top; y <= bottom; ++y, px += stride) *px = colour;
      return;
    }
    for (int dy = top * scale; dy < (bottom + 1) * scale; ++dy) {
      QRgb* px = origin + dy * stride + x * scale;
      std::fill(px, px + scale, colour);
    }
  };
  const bool own = c.own_top <= c.own_bottom, left = c.left_top <= c.left_bottom;
  // The + 1 joins adjacent runs: 5..8 and 9..12 become 5..12, while 5..8 and 10..12 stay apart and
  // row 9 is left untouched.
  if (own && left && c.left_top <= c.own_bottom + 1 && c.own_top <= c.left_bottom + 1) {
    span(std::min(c.own_top, c.left_top), std::max(c.own_bottom, c.left_bottom));
    return;
  }
  if (own) span(c.own_top, c.own_bottom);
  if (left) span(c.left_top, c.left_bottom);
}

}  // namespace diag
