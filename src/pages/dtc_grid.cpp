#include "pages/dtc_grid.h"

#include "common/json_text.h"
#include "common/log.h"
#include "pages/DTC_map.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace diag {

const QString FRAME_STYLE = QStringLiteral(
    "QFrame#dtc_tile {"
    " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
    " stop:0 rgba(255, 255, 255, 90), stop:0.5 rgba(98, 249, 249, 64), stop:1 rgba(47, 163, 163, 38));"
    " border-radius: 12px;"
    " border: 3px solid rgba(98, 249, 249, 51);"
    " }");

// The corner radius is the one the labels used to take from the tile's rule.
const QString TILE_LABEL_STYLE = QStringLiteral(
    "QLabel#dtc_code_label { background: transparent; border: none; border-radius: 12px; }"
    " QLabel#dtc_desc_label { color: black; background: transparent; border: none; border-radius: 12px; }");

namespace {

const QSize TILE_MINIMUM(200, 120);
constexpr int SPACING = 20;
constexpr int MARGIN = 20;
// The first rows drawn with the report itself, whatever the time they take, and
// the time the rest may take in one go before they continue from the event loop.
constexpr int FIRST_CODES = 150;
constexpr int SLICE_CODES = 32;
constexpr qint64 FIRST_BUDGET_MS = 20;
constexpr qint64 SLICE_BUDGET_MS = 12;
// The rest waits for the first repaint, which the window schedules a few
// milliseconds after the report, so that the report shows before it fills.
constexpr int FIRST_SLICE_DELAY_MS = 20;

QString code_line(const QString& kind, const QString& code) {
  return QStringLiteral("<b style='color:#333;'>%1</b> : <span style='color:blue;'>%2</span>")
      .arg(kind, visible_controls(code).toHtmlEscaped());
}

// A code whose line is one run of the label's own font, with nothing that rich
// text would fold or replace: its width follows from the font's advances.
bool is_plain_code(const QString& code) {
  if (code.isEmpty() || code.size() > 32) return false;
  for (QChar c : code) {
    const char16_t u = c.unicode();
    const bool ok =
        (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.';
    if (!ok) return false;
  }
  return true;
}

QLabel* make_code_label(const QFont& font) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("dtc_code_label"));
  label->setTextFormat(Qt::RichText);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* make_desc_label(const QFont& font) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("dtc_desc_label"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font);
  return label;
}

// The line's natural width as the label's document lays it out: one line in
// three runs (the kind, the colon, the code) of their own formats.
qreal line_advance(const QFont& font, const QString& kind, const QString& code) {
  const QString text = kind + QStringLiteral(" : ") + code;
  QTextLayout layout(text, font);
  QTextCharFormat bold, blue;
  bold.setFontWeight(QFont::Bold);
  bold.setForeground(QColor(0x33, 0x33, 0x33));
  blue.setForeground(QColor(Qt::blue));
  const int code_start = int(kind.size()) + 3;
  layout.setFormats({{0, int(kind.size()), bold}, {code_start, int(code.size()), blue}});
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  return line.naturalTextWidth();
}

QSize item_hint(const QWidget* w) { return w->sizeHint().expandedTo(w->minimumSizeHint()); }

}  // namespace

// ---------------------------------------------------------------- tile

DtcTile::DtcTile(const QString& code_, QWidget* parent) : QFrame(parent), code(code_) {}

void DtcTile::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit finger_down(code, event->globalPosition());
  event->accept();
}

void DtcTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit finger_up(event->globalPosition());
  event->accept();
}

void DtcTile::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// A rich-text label lays its text out again on its first paint after a resize,
// which asks for a second repaint: lay the polished tile and its text out now.
static void settle(DtcTile* tile) {
  tile->ensurePolished();
  tile->layout()->activate();
  auto* code_label = static_cast<QLabel*>(tile->layout()->itemAt(0)->widget());
  code_label->heightForWidth(code_label->width());
}

// ---------------------------------------------------------------- metrics

DtcTileMetrics::DtcTileMetrics(QWidget* host, const QFont& font) : font_(font) {
  // A plain frame under the tile's name, so that it takes the tile's rule but
  // is not one of the page's tiles.
  holder_ = new QWidget(host);
  holder_->setObjectName(QStringLiteral("dtc_tile_metrics"));
  holder_->hide();
  holder_->setStyleSheet(TILE_LABEL_STYLE);
  frame_ = new QFrame(holder_);
  frame_->setObjectName(QStringLiteral("dtc_tile"));
  frame_->setStyleSheet(FRAME_STYLE);
  auto* layout = new QVBoxLayout(frame_);
  code_ = make_code_label(font);
  desc_ = make_desc_label(font);
  layout->addWidget(code_);
  layout->addWidget(desc_);
}

DtcTileMetrics::~DtcTileMetrics() { delete holder_.data(); }

void DtcTileMetrics::calibrate() {
  calibrated_ = true;
  const QString sample = QStringLiteral("P0300");
  code_->setText(code_line(QStringLiteral("Stored"), sample));
  desc_->setText(QStringLiteral("Please refer DTC Document"));
  frame_->ensurePolished();
  code_->ensurePolished();
  desc_->ensurePolished();
  frame_->layout()->invalidate();
  const QSize code = item_hint(code_), desc = item_hint(desc_);
  const QSize total = frame_->layout()->totalSizeHint();
  extra_w_ = total.width() - std::max(code.width(), desc.width());
  extra_h_ = total.height() - code.height() - desc.height();
  plain_code_height_ = code.height();
  // The line's width is the advance of its text plus the document's margins;
  // should that not hold on this platform, every code is measured instead.
  const qreal advance = line_advance(code_->font(), QStringLiteral("Stored"), sample);
  plain_code_extra_w_ = code.width() - std::ceil(advance);
  if (plain_code_extra_w_ < 0) plain_code_extra_w_ = -1;
}

DtcTileMetrics::Tile DtcTileMetrics::measure(const QString& kind, const QString& code, const QString& description) {
  if (!calibrated_) calibrate();
  Tile tile;
  QSize code_size;
  if (plain_code_extra_w_ >= 0 && is_plain_code(code)) {
    const qreal advance = line_advance(code_->font(), kind, code);
    // The document's margins are whole pixels: only the advance is rounded up.
    code_size = QSize(int(std::ceil(advance) + plain_code_extra_w_), plain_code_height_);
  } else {
    const QString line = code_line(kind, code);
    auto it = code_lines_.constFind(line);
    if (it == code_lines_.constEnd()) {
      code_->setText(line);
      it = code_lines_.insert(line, item_hint(code_));
    }
    code_size = *it;
  }
  auto it = descriptions_.find(description);
  if (it == descriptions_.end()) {
    desc_->setText(description);
    it = descriptions_.insert(description, Description{item_hint(desc_), {}});
    for (int w : recent_widths_) it->height_at.insert(w, desc_->heightForWidth(w));
  }
  const QSize desc_size = it->hint;
  tile.hint = QSize(std::max(code_size.width(), desc_size.width()) + extra_w_,
                    code_size.height() + desc_size.height() + extra_h_)
                  .expandedTo(TILE_MINIMUM);
  tile.code_height = code_size.height();
  tile.description = description;
  return tile;
}

int DtcTileMetrics::height_for_width(const Tile& tile, int width) {
  const int inner = width - extra_w_;
  auto it = descriptions_.find(tile.description);
  if (it == descriptions_.end()) return TILE_MINIMUM.height();  // not measured: cannot happen
  auto h = it->height_at.constFind(inner);
  if (h == it->height_at.constEnd()) {
    if (desc_->text() != tile.description) desc_->setText(tile.description);
    h = it->height_at.insert(inner, desc_->heightForWidth(inner));
    if (std::find(recent_widths_.begin(), recent_widths_.end(), inner) == recent_widths_.end()) {
      recent_widths_.push_back(inner);
      if (recent_widths_.size() > 4) recent_widths_.erase(recent_widths_.begin());
    }
  }
  return std::max(TILE_MINIMUM.height(), tile.code_height + *h + extra_h_);
}

// ---------------------------------------------------------------- cells

// One code in the grid layout: the sizes of its tile without the tile.
class DtcGrid::Cell : public QLayoutItem {
 public:
  Cell(DtcGrid* grid, int index, const DtcTileMetrics::Tile& tile) : grid_(grid), index_(index), tile_(tile) {}
  QSize sizeHint() const override { return tile_.hint; }
  QSize minimumSize() const override { return TILE_MINIMUM; }
  QSize maximumSize() const override { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Asked for every cell at every pass: keep the last answer.
  int heightForWidth(int w) const override {
    if (w != hfw_width_) {
      hfw_height_ = grid_->metrics_.height_for_width(tile_, w);
      hfw_width_ = w;
    }
    return hfw_height_;
  }
  bool isEmpty() const override { return false; }
  // Only kept: the grid moves the tiles in view once every cell has its place.
  void setGeometry(const QRect& r) override { rect_ = r; }
  QRect geometry() const override { return rect_; }
  QWidget* widget() const override { return grid_->tile_at(index_); }
  const DtcTileMetrics::Tile& tile() const { return tile_; }

 private:
  DtcGrid* grid_;
  int index_;
  DtcTileMetrics::Tile tile_;
  QRect rect_;
  mutable int hfw_width_ = -1, hfw_height_ = 0;
};

// Places the tiles in view once the cells have their places.
//
// A grid layout bounds its whole height by QLAYOUTSIZE_MAX (524287 px, about
// 3400 rows of the smallest tiles): past it, it squeezes every row below its
// tiles' height and the tiles, which keep their minimum, overlap. The columns do
// not depend on the rows, so the grid layout still sets them; when the rows pass
// the bound, they are stacked here at their own heights, as the grid layout does
// below it for a grid that scrolls.
class DtcGrid::Layout : public QGridLayout {
 public:
  Layout(DtcGrid* grid) : QGridLayout(grid), grid_(grid) {}
  void setGeometry(const QRect& r) override {
    QGridLayout::setGeometry(r);
    if (stacked_height() >= QLAYOUTSIZE_MAX) stack_rows(r.top() + contentsMargins().top());
    grid_->move_tiles();
    grid_->place_tiles();
  }
  int heightForWidth(int w) const override {
    const int h = QGridLayout::heightForWidth(w);
    const QMargins m = contentsMargins();
    if (h - m.top() - m.bottom() < QLAYOUTSIZE_MAX) return h;
    return stacked_height(column_widths(w)) + m.top() + m.bottom();
  }
  // A tile that is shown or takes new texts asks its parent's layout to start
  // over; the cells, not the tiles, give the sizes, so that would only repeat a
  // pass over every cell.
  void invalidate() override {
    if (!grid_->placing_) QGridLayout::invalidate();
  }

 private:
  // The rows' heights and spacing, each row as high as its highest cell at the
  // width of its column: at the columns of the last pass, or at `widths`.
  int stacked_height(const std::vector<int>& widths = {}) const {
    const auto& cells = grid_->cells_;
    qint64 total = 0;
    for (size_t first = 0; first < cells.size(); first += COLUMNS) {
      int row = 0;
      for (size_t i = first; i < std::min(cells.size(), first + COLUMNS); ++i) {
        const int w = widths.empty() ? cells[i]->geometry().width() : widths[i - first];
        row = std::max(row, cells[i]->heightForWidth(w));
      }
      total += row + (first > 0 ? verticalSpacing() : 0);
    }
    return int(std::min<qint64>(total, QWIDGETSIZE_MAX));
  }
  void stack_rows(int top) {
    auto& cells = grid_->cells_;
    for (size_t first = 0; first < cells.size(); first += COLUMNS) {
      const size_t end = std::min(cells.size(), first + COLUMNS);
      int row = 0;
      for (size_t i = first; i < end; ++i) row = std::max(row, cells[i]->heightForWidth(cells[i]->geometry().width()));
      for (size_t i = first; i < end; ++i) {
        const QRect g = cells[i]->geometry();
        cells[i]->setGeometry(QRect(g.x(), top, g.width(), row));
      }
      top += row + verticalSpacing();
    }
  }
  // The columns' widths at a layout width of `w`, as the grid layout gives them:
  // from a grid of one row whose cells stand for the columns' widest and
  // narrowest tiles.
  std::vector<int> column_widths(int w) const {
    const auto& cells = grid_->cells_;
    const int columns = int(std::min<size_t>(cells.size(), COLUMNS));
    std::vector<QSize> hint(size_t(columns), QSize(0, 1)), minimum(size_t(columns), QSize(0, 1));
    for (size_t i = 0; i < cells.size(); ++i) {
      QSize& h = hint[i % COLUMNS];
      QSize& m = minimum[i % COLUMNS];
      h.setWidth(std::max(h.width(), cells[i]->sizeHint().width()));
      m.setWidth(std::max(m.width(), cells[i]->minimumSize().width()));
    }
    QGridLayout probe;
    probe.setHorizontalSpacing(horizontalSpacing());
    probe.setVerticalSpacing(verticalSpacing());
    probe.setContentsMargins(contentsMargins());
    std::vector<ColumnProbe*> items;
    for (int c = 0; c < columns; ++c) {
      auto* item = new ColumnProbe(hint[size_t(c)], minimum[size_t(c)]);
      probe.addItem(item, 0, c);
      items.push_back(item);
    }
    probe.setGeometry(QRect(0, 0, w, 1));
    std::vector<int> widths;
    for (ColumnProbe* item : items) widths.push_back(item->geometry().width());
    return widths;
  }
  // A cell with a column's sizes and no height of its own.
  class ColumnProbe : public QLayoutItem {
   public:
    ColumnProbe(QSize hint, QSize minimum) : hint_(hint), minimum_(minimum) {}
    QSize sizeHint() const override { return hint_; }
    QSize minimumSize() const override { return minimum_; }
    QSize maximumSize() const override { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& r) override { rect_ = r; }
    QRect geometry() const override { return rect_; }

   private:
    QSize hint_, minimum_;
    QRect rect_;
  };

  DtcGrid* grid_;
};

// ---------------------------------------------------------------- grid

DtcGrid::DtcGrid(DtcTileMetrics& metrics, const QFont& font, QWidget* parent)
    : QWidget(parent), metrics_(metrics), font_(font) {
  setObjectName(QStringLiteral("dtc_grid"));
  setStyleSheet(TILE_LABEL_STYLE);
  grid_ = new Layout(this);
  grid_->setSpacing(SPACING);
  // The layout would set the grid's minimum size at every pass, and each change
  // asks for further passes over every cell; the scroll area sizes the grid.
  grid_->setSizeConstraint(QLayout::SetNoConstraint);
  grid_->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  tap_clock_.start();
  fill_timer_ = new QTimer(this);
  fill_timer_->setInterval(0);
  connect(fill_timer_, &QTimer::timeout, this, [this] { fill_some(SLICE_BUDGET_MS, SLICE_CODES); });
}

DtcGrid::~DtcGrid() {
  // The cells ask the grid for their tiles: let them go before the tiles do.
  shown_.clear();
  spare_.clear();
  delete grid_;
  grid_ = nullptr;
}

void DtcGrid::set_codes(std::vector<Code> codes) {
  if (int(codes.size()) > MAX_CODES) {
    log_line(QStringLiteral("[DynamicDTCPage] ⚠️ %1 codes in one report: showing the first %2")
                 .arg(codes.size())
                 .arg(MAX_CODES));
    codes.resize(size_t(MAX_CODES));
  }
  codes_ = std::move(codes);
  cells_.reserve(codes_.size());
  fill_some(FIRST_BUDGET_MS, FIRST_CODES);
  if (fill_timer_->isActive()) fill_timer_->start(FIRST_SLICE_DELAY_MS);
}

int DtcGrid::filled() const { return int(cells_.size()); }

QGridLayout* DtcGrid::grid() const { return grid_; }

DtcTile* DtcGrid::tile_at(int index) const { return shown_.value(index, nullptr); }

void DtcGrid::fill_some(qint64 budget_ms, int min_codes) {
  QElapsedTimer clock;
  clock.start();
  const int first = filled();
  while (filled() < count()) {
    const int i = filled();
    const Code& c = codes_[size_t(i)];
    QString description = dtc_description(QStringView(c.code));
    if (description.isEmpty()) description = QStringLiteral("Please refer DTC Document");
    auto* cell = new Cell(this, i, metrics_.measure(c.kind, c.code, description));
    cells_.push_back(cell);
    grid_->addItem(cell, i / COLUMNS, i % COLUMNS);
    if (i - first >= min_codes && i % 16 == 0 && clock.elapsed() >= budget_ms) break;
  }
  if (filled() < count()) {
    fill_timer_->start(0);
  } else {
    fill_timer_->stop();
  }
}

void DtcGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Tiles made while the grid was hidden settle their texts only once shown.
  for (DtcTile* tile : std::as_const(shown_)) settle(tile);
}

void DtcGrid::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  place_tiles();
}

DtcTile* DtcGrid::take_tile() {
  if (!spare_.empty()) {
    DtcTile* tile = spare_.back();
    spare_.pop_back();
    return tile;
  }
  // Built unparented and then put on the grid: the tile takes the sheets' rules
  // once, when it is polished on the grid.
  auto* tile = new DtcTile(QString());
  tile->setObjectName(QStringLiteral("dtc_tile"));
  tile->setMinimumSize(TILE_MINIMUM);
  auto* layout = new QVBoxLayout(tile);
  layout->addWidget(make_code_label(font_));
  layout->addWidget(make_desc_label(font_));
  tile->setParent(this);
  tile->setStyleSheet(FRAME_STYLE);
  connect(tile, &DtcTile::finger_down, this,
          [this](const QString& code, const QPointF& at) { taps_.press(code, at, tap_clock_.elapsed()); });
  connect(tile, &DtcTile::finger_up, this, [this](const QPointF& at) {
    // The press named the code: the tile may show another one by now.
    const QString code = taps_.pending_key();
    if (taps_.release(at, tap_clock_.elapsed())) emit double_tapped(code);
  });
  return tile;
}

void DtcGrid::fill_tile(DtcTile* tile, int index) {
  const Code& c = codes_[size_t(index)];
  tile->code = c.code;
  auto* code_label = static_cast<QLabel*>(tile->layout()->itemAt(0)->widget());
  auto* desc_label = static_cast<QLabel*>(tile->layout()->itemAt(1)->widget());
  code_label->setText(code_line(c.kind, c.code));
  desc_label->setText(cells_[size_t(index)]->tile().description);
  tile->setGeometry(cells_[size_t(index)]->geometry());
  tile->show();
  settle(tile);
}

void DtcGrid::move_tiles() {
  for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
    DtcTile* tile = it.value();
    const QRect r = cells_[size_t(it.key())]->geometry();
    if (tile->geometry() == r) continue;
    const bool resized = tile->size() != r.size();
    tile->setGeometry(r);
    if (resized) settle(tile);
  }
}

void DtcGrid::place_tiles() {
  if (placing_ || !grid_) return;
  placing_ = true;
  // The view in the grid's coordinates (the grid moves inside the viewport).
  QRect view = rect();
  if (QWidget* viewport = parentWidget()) view = QRect(-pos(), viewport->size());
  const int margin = int(view.height() * MARGIN_VIEWS);
  const int top = view.top() - margin, bottom = view.bottom() + margin;

  // Rows laid out so far, by the place of their first cell.
  const int rows = (filled() + COLUMNS - 1) / COLUMNS;
  auto row_rect = [&](int row) { return cells_[size_t(row * COLUMNS)]->geometry(); };
  int first = 0, last = -1;
  if (rows > 0 && row_rect(0).isValid()) {
    int lo = 0, hi = rows;  // first row whose bottom reaches the top of the range
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const QRect r = row_rect(mid);
      if (r.isValid() && r.bottom() < top)
        lo = mid + 1;
      else
        hi = mid;
    }
    first = lo;
    for (int row = first; row < rows; ++row) {
      const QRect r = row_rect(row);
      if (!r.isValid() || r.top() > bottom) break;
      last = row;
    }
  }
  const int begin = first * COLUMNS, end = std::min(filled(), (last + 1) * COLUMNS);

  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it.key() < begin || it.key() >= end) {
      spare_.push_back(it.value());
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  for (int i = begin; i < end; ++i) {
    if (shown_.contains(i)) continue;
    DtcTile* tile = take_tile();
    shown_.insert(i, tile);
    fill_tile(tile, i);
  }
  // Tiles left over go: the grid holds tile widgets only for the rows in view.
  std::vector<DtcTile*> leftover;
  leftover.swap(spare_);
  for (DtcTile* tile : leftover) delete tile;
  placing_ = false;
}

}  // namespace diag
