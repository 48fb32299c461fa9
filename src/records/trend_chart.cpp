/*
 * Draws one live series as a line chart, or a short text when there is nothing to chart.
 * set_series() only notes which series to show; paintEvent() looks it up and reads its points
 * afresh at every paint. From them it derives the axis ranges, which nice_ticks() and tick_text()
 * turn into grid lines and labels. The points are then merged per pixel column into line_, and
 * that is drawn as one polyline.
 */
#include "records/trend_chart.h"

#include "records/live_trends.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace diag {
namespace {

constexpr int LEFT = 64;  // room for the value labels
constexpr int RIGHT = 12;
constexpr int TOP = 10;
constexpr int BOTTOM = 24;  // room for the time labels
constexpr int MAX_TICKS = 12;

const QColor AXIS_COLOUR(0x9e, 0x9e, 0x9e);
const QColor GRID_COLOUR(0xe6, 0xe6, 0xe6);
const QColor TEXT_COLOUR(0x40, 0x40, 0x40);

QFont label_font() {
  QFont f;
  f.setPixelSize(11);
  return f;
}

}  // namespace

const QString TrendChart::NO_VALUES_TEXT = QStringLiteral("No numeric values");
const QColor TrendChart::LINE_COLOUR(0x00, 0x80, 0x80);

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
  // Opaque: an update repaints this widget alone, not the panel and page beneath.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // paintEvent() measures and draws its labels with this font.
  setFont(label_font());
}

void TrendChart::set_series(LiveTrends* trends, size_t index) {
  trends_ = trends;
  index_ = index;
  update();
}

QRect TrendChart::plot_rect() const { return rect().adjusted(LEFT, TOP, -RIGHT, -BOTTOM); }

std::vector<double> TrendChart::nice_ticks(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  // An empty or reversed range, or one whose width overflows, gets a single tick at `lo`.
  if (!(hi > lo) || !std::isfinite(hi - lo)) return {lo};
  // The round step nearest to an even split into `target` parts.
  const double raw = (hi - lo) / std::max(target, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / mag;
  // For 0 to 23 and target 5, raw is 4.6, mag 1 and r 4.6, so the step is 5 and the ticks are 0,
  // 5, 10, 15 and 20.
  const double step = (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * mag;
  std::vector<double> out;
  const double first = std::ceil(lo / step);
  for (int k = 0; k < MAX_TICKS; ++k) {
    // Multiplied from a whole number instead of summed up, so rounding errors do not accumulate.
    const double v = (first + k) * step;
    // The small tolerance keeps a tick that belongs on `hi` but was rounded slightly above it.
    if (v > hi + step * 1e-9) break;
    out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return out;
}

QString TrendChart::tick_text(double value, double step) {
  // Very large values or tiny steps switch to four significant digits: 1234567 gives "1.235e+06".
  if (std::fabs(value) >= 1e6 || (step > 0 && step < 1e-4)) return QString::number(value, 'g', 4);
  // Step 0.5 gives one decimal, step 20 none. The 1e-9 stops a step of 0.1 that came out slightly
  // low from getting two decimals. A step of 0 stands for a lone tick.
  const int decimals = step > 0 ? std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))) : 0;
  QString text = QString::number(value, 'f', decimals);
  // -0.04 at one decimal would read "-0.0"; the sign is dropped.
  if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
  return text;
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The widget is marked opaque, so Qt does not clear it: without this fill, old pixels would
  // stay.
  p.fillRect(rect(), Qt::white);
  const QRect plot = plot_rect();
  p.setPen(AXIS_COLOUR);
  // A one-pixel outline reaches one pixel past the rectangle's size, hence the -1.
  p.drawRect(plot.adjusted(0, 0, -1, -1));

  // The index is checked at each paint, because the trends may hold fewer series than when it was
  // set.
  const LiveSeries* series = trends_ && index_ < trends_->size() ? &trends_->series(index_) : nullptr;
  if (!series || series->empty()) {
    p.setPen(TEXT_COLOUR);
    QFont big = font();
    big.setPixelSize(16);
    p.setFont(big);
    p.drawText(plot, Qt::AlignCenter, NO_VALUES_TEXT);
    return;
  }

  // Ranges: x over the kept points, y over their extremes with a little air.
  const double x_lo = series->at(0).t_ms / 1000.0;
  // At least one second wide, so that map_x() does not divide by zero for a single point.
  const double x_hi = std::max(series->at(series->size() - 1).t_ms / 1000.0, x_lo + 1.0);
  double y_lo = series->at(0).min, y_hi = series->at(0).max;
  for (size_t i = 1; i < series->size(); ++i) {
    y_lo = std::min(y_lo, series->at(i).min);
    y_hi = std::max(y_hi, series->at(i).max);
  }
  // Extremes 0 and 100 become -5 and 105; a constant 20 becomes 19 to 21, and a constant 0 becomes
  // -1 to 1.
  const double pad = y_hi > y_lo ? (y_hi - y_lo) * 0.05 : (y_lo != 0 ? std::fabs(y_lo) * 0.05 : 1.0);
  y_lo -= pad;
  y_hi += pad;
  if (!std::isfinite(y_hi - y_lo) || !(y_hi > y_lo)) {
    y_lo = series->at(0).min - 1;
    y_hi = y_lo + 2;
  }

  // One less than the size, so that the range's ends fall on the first and last pixel.
  const double w = plot.width() - 1, h = plot.height() - 1;
  auto map_x = [&](double s) { return plot.left() + (s - x_lo) / (x_hi - x_lo) * w; };
  // Pixel rows count downwards, so the highest value maps to the top.
  auto map_y = [&](double v) { return plot.top() + (y_hi - v) / (y_hi - y_lo) * h; };

  // Grid and labels.
  const QFontMetrics fm(font());
  const auto y_ticks = nice_ticks(y_lo, y_hi);
  const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 0;
  for (double v : y_ticks) {
    const int y = static_cast<int>(std::lround(map_y(v)));
    p.setPen(GRID_COLOUR);
    p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
    p.setPen(TEXT_COLOUR);
    p.drawText(QRect(0, y - fm.height() / 2, LEFT - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               tick_text(v, y_step));
  }
  const auto x_ticks = nice_ticks(x_lo, x_hi, 6);
  const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 0;
  for (double s : x_ticks) {
    const int x = static_cast<int>(std::lround(map_x(s)));
    p.setPen(GRID_COLOUR);
    p.drawLine(x, plot.top() + 1, x, plot.bottom() - 1);
    p.setPen(TEXT_COLOUR);
    p.drawText(QRect(x - 40, plot.bottom() + 4, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               tick_text(s, x_step) + QStringLiteral(" s"));
  }

  // The line, at most two vertices per pixel column: a column's lowest and highest
  // value, in the order that continues the line from the previous column.
  line_.clear();
  // -1 means no column yet, which makes the first emit_column() call add nothing.
  int column = -1;
  double col_lo = 0, col_hi = 0, col_last = 0;
  auto emit_column = [&] {
    if (column < 0) return;
    const double x = plot.left() + column;
    if (col_lo == col_hi) {
      line_.emplace_back(x, map_y(col_lo));
    } else if (col_last >= (col_lo + col_hi) / 2) {
      line_.emplace_back(x, map_y(col_lo));
      line_.emplace_back(x, map_y(col_hi));
    } else {
      line_.emplace_back(x, map_y(col_hi));
      line_.emplace_back(x, map_y(col_lo));
    }
  };
  for (size_t i = 0; i < series->size(); ++i) {
    const LiveSeries::Point& pt = series->at(i);
    const int c = static_cast<int>(std::lround(map_x(pt.t_ms / 1000.0))) - plot.left();
    // Merging relies on the points being in time order, so those of one column follow each other.
    if (c != column) {
      emit_column();
      column = c;
      col_lo = pt.min;
      col_hi = pt.max;
    } else {
      col_lo = std::min(col_lo, pt.min);
      col_hi = std::max(col_hi, pt.max);
    }
    col_last = pt.last;
  }
  // The loop emits a column only when the next one begins, so the last is still due.
  emit_column();

  p.setClipRect(plot);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(LINE_COLOUR, 2));
  // A polyline with one vertex draws nothing, so a lone vertex becomes a dot.
  if (line_.size() == 1) {
    p.setBrush(LINE_COLOUR);
    p.drawEllipse(line_.front(), 2.5, 2.5);
  } else {
    p.drawPolyline(line_.data(), static_cast<int>(line_.size()));
  }
}

}  // namespace diag
