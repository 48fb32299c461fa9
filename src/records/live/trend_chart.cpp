#include "records/live/trend_chart.h"

#include "records/live/live_trends.h"
#include "records/live/trend_raster.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace diag {
namespace {

constexpr int SCALE_MARGIN = 64;  // room for the value labels
constexpr int EDGE_MARGIN = 12;
constexpr int TOP = 10;
constexpr int BOTTOM = 24;  // room for the time labels
constexpr int LEGEND_ROW = 18;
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
// Teal, vermilion, blue-violet and magenta: each pair apart on the blue-yellow
// axis or in lightness, so none is told apart by red against green alone, and
// each dark enough to read on white.
const std::array<QColor, TrendChart::MAX_LINES> TrendChart::LINE_COLOURS = {QColor(0x00, 0x80, 0x80),
                                                                            QColor(0xc4, 0x52, 0x00),
                                                                            QColor(0x50, 0x3c, 0xc8),
                                                                            QColor(0xbe, 0x1e, 0x82)};
const QColor TrendChart::LINE_COLOUR = TrendChart::LINE_COLOURS[0];

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
  // Opaque: an update repaints this widget alone, not the panel and page beneath.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(label_font());
}

void TrendChart::set_series(LiveTrends* trends, size_t index) { set_lines(trends, {index}); }

void TrendChart::set_lines(LiveTrends* trends, std::vector<size_t> indices) {
  if (indices.size() > MAX_LINES) indices.resize(MAX_LINES);
  trends_ = trends;
  indices_ = std::move(indices);
  background_valid_ = false;
  update();
}

QRect TrendChart::plot_rect() const {
  const size_t n = indices_.size();
  const int left = n <= 2 ? SCALE_MARGIN : EDGE_MARGIN;
  const int right = n == 2 ? SCALE_MARGIN : EDGE_MARGIN;
  const int legend = n < 2 ? 0 : n == 2 ? LEGEND_ROW : 2 * LEGEND_ROW;
  return rect().adjusted(left, TOP + legend, -right, -BOTTOM);
}

const LiveSeries* TrendChart::series_of(size_t line) const {
  if (!trends_ || line >= indices_.size() || indices_[line] >= trends_->size()) return nullptr;
  return &trends_->series(indices_[line]);
}

std::optional<TrendChart::ChartAxes> TrendChart::chart_axes() const {
  ChartAxes a;
  a.lines = indices_.size();
  bool any = false;
  for (size_t i = 0; i < indices_.size(); ++i) {
    const LiveSeries* s = series_of(i);
    const std::optional<Axes> one = s ? axes_for(*s) : std::nullopt;
    if (!one) continue;
    a.y[i] = {one->y_lo, one->y_hi};
    a.has[i] = true;
    a.x_lo = any ? std::min(a.x_lo, one->x_lo) : one->x_lo;
    a.x_hi = any ? std::max(a.x_hi, one->x_hi) : one->x_hi;
    any = true;
  }
  if (!any) return std::nullopt;
  return a;
}

QString TrendChart::legend_text(size_t i) const { return legend_text(i, chart_axes()); }

QString TrendChart::legend_text(size_t i, const std::optional<ChartAxes>& axes) const {
  if (indices_.size() < 2 || !trends_ || i >= indices_.size() || indices_[i] >= trends_->size()) return QString();
  const LiveParam& p = trends_->param(indices_[i]);
  QString text = p.unit.isEmpty() ? p.display_name : QStringLiteral("%1 (%2)").arg(p.display_name, p.unit);
  if (indices_.size() > 2) {
    if (axes && axes->has[i]) {
      const auto [lo, hi] = axes->y[i];
      const auto ticks = nice_ticks(lo, hi);
      const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 0;
      text += QStringLiteral(" %1 \u2013 %2").arg(tick_text(lo, step), tick_text(hi, step));
    }
  }
  return text;
}

namespace {

// The round step (1, 2 or 5 times a power of ten) nearest to an even split of
// [lo, hi] into `target` parts.
double nice_step(double lo, double hi, int target) {
  const double raw = (hi - lo) / std::max(target, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / mag;
  return (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * mag;
}

}  // namespace

std::vector<double> TrendChart::nice_ticks(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
  if (!(hi > lo) || !std::isfinite(hi - lo)) return {lo};
  const double step = nice_step(lo, hi, target);
  std::vector<double> out;
  const double first = std::ceil(lo / step);
  for (int k = 0; k < MAX_TICKS; ++k) {
    const double v = (first + k) * step;
    if (v > hi + step * 1e-9) break;
    out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  }
  return out;
}

QString TrendChart::tick_text(double value, double step) {
  if (std::fabs(value) >= 1e6 || (step > 0 && step < 1e-4)) return QString::number(value, 'g', 4);
  const int decimals = step > 0 ? std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))) : 0;
  QString text = QString::number(value, 'f', decimals);
  if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
  return text;
}

std::optional<TrendChart::Axes> TrendChart::axes_for(const LiveSeries& series) {
  if (series.empty()) return std::nullopt;
  // y: the points' extremes with a little air, widened to round values, so the
  // range (and the background drawn for it) holds until a value leaves it.
  double lo = series.at(0).min, hi = series.at(0).max;
  for (size_t i = 1; i < series.size(); ++i) {
    lo = std::min(lo, series.at(i).min);
    hi = std::max(hi, series.at(i).max);
  }
  const double pad = hi > lo ? (hi - lo) * 0.05 : (lo != 0 ? std::fabs(lo) * 0.05 : 1.0);
  Axes a;
  a.y_lo = lo - pad;
  a.y_hi = hi + pad;
  if (std::isfinite(a.y_hi - a.y_lo) && a.y_hi > a.y_lo) {
    const double step = nice_step(a.y_lo, a.y_hi, 5);
    a.y_lo = std::floor(a.y_lo / step) * step;
    a.y_hi = std::ceil(a.y_hi / step) * step;
  }
  if (!std::isfinite(a.y_hi - a.y_lo) || !(a.y_hi > a.y_lo)) {
    a.y_lo = lo - 1;
    a.y_hi = lo + 1;
  }
  // x: the kept points' time, with both ends on a grid of a fifth of a tick step,
  // so the axis moves in small steps rather than with every report.
  const double first = series.at(0).t_ms / 1000.0;
  const double last = series.at(series.size() - 1).t_ms / 1000.0;
  const double q = nice_step(first, std::max(last, first + 1.0), 6) / 5;
  a.x_lo = std::floor(first / q) * q;
  a.x_hi = std::max(std::ceil(last / q) * q, a.x_lo + 5 * q);
  return a;
}

bool TrendChart::event(QEvent* event) {
  // A hidden widget's resize event waits for its show, so the pictures are made
  // at its polish as well: for a chart made in advance, not at its first paint.
  if (event->type() == QEvent::Polish) make_pictures();
  return QWidget::event(event);
}

void TrendChart::resizeEvent(QResizeEvent*) { make_pictures(); }

void TrendChart::make_pictures() {
  // Allocated ahead, so the first paint does not allocate; left untouched until
  // that paint writes them (the background is painted whole, the frame copied
  // from it), so a chart made for a page whose panel is never opened keeps no
  // resident memory.
  const qreal dpr = devicePixelRatioF();
  const QSize pixels = size() * dpr;
  if (background_.size() == pixels) return;
  background_ = QImage(pixels, QImage::Format_RGB32);
  background_.setDevicePixelRatio(dpr);
  frame_ = QImage(pixels, QImage::Format_RGB32);
  frame_.setDevicePixelRatio(dpr);
  background_valid_ = false;
}

void TrendChart::paint_legend(QPainter& p, const std::optional<ChartAxes>& axes) {
  const size_t n = indices_.size();
  if (n < 2) return;
  // Two lines: each name above its own scale. Three or four: two to a row.
  const QRect area(EDGE_MARGIN, TOP / 2, width() - 2 * EDGE_MARGIN, (n == 2 ? 1 : 2) * LEGEND_ROW);
  QFont bold = font();
  bold.setPixelSize(12);
  bold.setBold(true);
  p.setFont(bold);
  const QFontMetrics fm(bold);
  const int half = area.width() / 2;
  for (size_t i = 0; i < n; ++i) {
    const QString text = legend_text(i, axes);
    if (text.isEmpty()) continue;
    const int row = n == 2 ? 0 : static_cast<int>(i / 2);
    const int col = static_cast<int>(i % 2);
    const QRect cell(area.left() + col * half, area.top() + row * LEGEND_ROW, half, LEGEND_ROW);
    const Qt::Alignment align = (n == 2 && col == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    p.setPen(LINE_COLOURS[i]);
    p.drawText(cell, align, fm.elidedText(text, Qt::ElideRight, cell.width() - 8));
  }
  p.setFont(font());
}

void TrendChart::paint_background(const std::optional<ChartAxes>& axes) {
  const qreal dpr = devicePixelRatioF();
  if (background_.size() != size() * dpr || background_.devicePixelRatio() != dpr) {
    background_ = QImage(size() * dpr, QImage::Format_RGB32);
    background_.setDevicePixelRatio(dpr);
  }
  background_.fill(Qt::white);
  QPainter p(&background_);
  p.setFont(font());
  const QRect plot = plot_rect();
  p.setPen(AXIS_COLOUR);
  p.drawRect(plot.adjusted(0, 0, -1, -1));
  paint_legend(p, axes);
  if (!axes) {
    p.setPen(TEXT_COLOUR);
    QFont big = font();
    big.setPixelSize(16);
    p.setFont(big);
    p.drawText(plot, Qt::AlignCenter, NO_VALUES_TEXT);
    return;
  }
  const ChartAxes& a = *axes;
  const size_t n = indices_.size();
  const double w = plot.width() - 1, h = plot.height() - 1;
  const QFontMetrics fm(font());
  const auto grid_row = [&](int y) {
    p.setPen(GRID_COLOUR);
    if (y > plot.top() && y < plot.bottom()) p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
  };
  // Value ticks: the first line's on the left (its grid too), the second's on the
  // right; each in its line's colour once there are two.
  for (size_t line = 0; line < std::min<size_t>(n, 2); ++line) {
    if (n > 2 || !a.has[line]) continue;
    const auto [y_lo, y_hi] = a.y[line];
    const auto y_ticks = nice_ticks(y_lo, y_hi);
    const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 0;
    for (double v : y_ticks) {
      const int y = static_cast<int>(std::lround(plot.top() + (y_hi - v) / (y_hi - y_lo) * h));
      if (line == 0) grid_row(y);
      p.setPen(n == 1 ? TEXT_COLOUR : LINE_COLOURS[line]);
      const QRect label = line == 0 ? QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height())
                                    : QRect(plot.right() + 6, y - fm.height() / 2, SCALE_MARGIN - 6, fm.height());
      p.drawText(label, (line == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, tick_text(v, y_step));
    }
  }
  // Each line on a range of its own: a grid of quarters to read them against.
  if (n > 2)
    for (int q = 1; q < 4; ++q) grid_row(static_cast<int>(std::lround(plot.top() + h * q / 4)));
  const auto x_ticks = nice_ticks(a.x_lo, a.x_hi, 6);
  const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 0;
  for (double s : x_ticks) {
    const int x = static_cast<int>(std::lround(plot.left() + (s - a.x_lo) / (a.x_hi - a.x_lo) * w));
    p.setPen(GRID_COLOUR);
    if (x > plot.left() && x < plot.right()) p.drawLine(x, plot.top() + 1, x, plot.bottom() - 1);
    p.setPen(TEXT_COLOUR);
    p.drawText(QRect(x - 40, plot.bottom() + 4, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               tick_text(s, x_step) + QStringLiteral(" s"));
  }
}

void TrendChart::paintEvent(QPaintEvent*) {
  const std::optional<ChartAxes> axes = chart_axes();
  // Axes, grid, labels and legend change far more rarely than the lines: drawn
  // once per change of range or size, then copied.
  if (!background_valid_ || axes != background_axes_ || background_.deviceIndependentSize() != QSizeF(size())) {
    paint_background(axes);
    background_axes_ = axes;
    background_valid_ = true;
  }
  QPainter p(this);
  const QRect plot = plot_rect();
  if (!axes || plot.width() < 1 || plot.height() < 1) {
    p.drawImage(0, 0, background_);
    return;
  }

  // The runs are written straight into the frame, then the whole picture goes to
  // the screen in one copy: a fill per run would cost more in the painter's
  // set-up per scan line than in pixels. The frame is kept between paints: with
  // the same background and lines, only the columns whose runs changed (a report
  // changes a few at either end) are restored from the background and written
  // again, so a paint writes few pixels however many lines there are.
  const qreal dpr = background_.devicePixelRatio();
  const int pixels = static_cast<int>(dpr);
  const int width = plot.width();
  const size_t n = indices_.size();
  const bool whole = !frame_valid_ || frame_.size() != background_.size() || frame_.format() != background_.format() ||
                     frame_background_ != background_.cacheKey() || frame_lines_ != indices_ || frame_plot_ != plot ||
                     pixels != dpr;
  if (frame_.size() != background_.size() || frame_.format() != background_.format())
    frame_ = QImage(background_.size(), background_.format());
  frame_.setDevicePixelRatio(dpr);
  line_columns_.resize(n);
  changed_.assign(static_cast<size_t>(width), whole ? 1 : 0);
  for (size_t line = 0; line < n; ++line) {
    const LiveSeries* series = series_of(line);
    std::vector<RunColumn>& kept = line_columns_[line];
    if (!series || !axes->has[line]) {
      columns_.assign(static_cast<size_t>(width), RunColumn{});
    } else {
      // Each line as one solid vertical run per pixel column (trend_raster.h): a
      // wide antialiased stroke of a dense zigzag would cost a hundred times more.
      const PlotScale scale{plot, axes->x_lo, axes->x_hi, axes->y[line].first, axes->y[line].second};
      reduce_to_columns(*series, scale, LiveTrends::STALE_MS, line_);
      widen_runs(line_, width, runs_);
      pixel_columns(runs_, plot.top(), plot.bottom(), columns_);
    }
    if (!whole && kept.size() == columns_.size()) {
      for (size_t x = 0; x < columns_.size(); ++x)
        if (!(kept[x] == columns_[x])) changed_[x] = 1;
    }
    kept.swap(columns_);
  }
  frame_background_ = background_.cacheKey();
  frame_lines_ = indices_;
  frame_plot_ = plot;
  frame_valid_ = true;

  if (pixels != dpr) {
    // A fractional pixel ratio: the painter scales the runs, over a fresh copy.
    std::memcpy(frame_.bits(), background_.constBits(), static_cast<size_t>(background_.sizeInBytes()));
    QPainter f(&frame_);
    for (size_t line = n; line-- > 0;) {
      for (int x = 0; x < width; ++x) {
        const RunColumn& c = line_columns_[line][static_cast<size_t>(x)];
        if (c.own_top <= c.own_bottom)
          f.fillRect(QRect(plot.left() + x, c.own_top, x + 1 < width ? 2 : 1, c.own_bottom - c.own_top + 1),
                     LINE_COLOURS[line]);
      }
    }
    frame_valid_ = false;
  } else if (whole) {
    std::memcpy(frame_.bits(), background_.constBits(), static_cast<size_t>(background_.sizeInBytes()));
  }
  if (pixels == dpr) {
    const qsizetype stride = frame_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    QRgb* const origin = reinterpret_cast<QRgb*>(frame_.bits()) + plot.left() * pixels;
    const QRgb* const clean = reinterpret_cast<const QRgb*>(background_.constBits()) + plot.left() * pixels;
    for (int x = 0; x < width; ++x) {
      if (!changed_[static_cast<size_t>(x)]) continue;
      if (!whole) {
        // The plot's rows of this column as the background has them.
        for (int dy = plot.top() * pixels; dy < (plot.bottom() + 1) * pixels; ++dy)
          std::memcpy(origin + dy * stride + x * pixels, clean + dy * stride + x * pixels,
                      sizeof(QRgb) * static_cast<size_t>(pixels));
      }
      // The last line first, so the first one (the tapped tile's) lies on top.
      for (size_t line = n; line-- > 0;)
        write_column(origin, stride, pixels, x, line_columns_[line][static_cast<size_t>(x)], LINE_COLOURS[line].rgb());
    }
  }
  p.drawImage(0, 0, frame_);
}

}  // namespace diag
