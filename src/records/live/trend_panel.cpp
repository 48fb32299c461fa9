/*
 * Runs the overlay that charts one live parameter with its four figures and lets others be
 * compared with it. open() picks the parameter and connects refresh() to the trends' updates;
 * toggle_line() adds or drops a compared one. Both then call apply_lines(), which hands lines_ to
 * the chart and sets names, rows and heights, before refresh() fills in the figures. lines_ holds
 * indices into the trends, the opened parameter first. The widgets are built once, ahead of the
 * tap, and the first paint may dim the page straight in the window's buffer. dismiss() ends the
 * updates and emits closed().
 */
#include "records/live/trend_panel.h"

#include "pages/btnstyle.h"
#include "pages/tile_font.h"
#include "records/live/live_trends.h"
#include "records/live/trend_chart.h"
#include "widgets/finger_rows.h"
#include "widgets/finger_scroll.h"

#include <QBackingStore>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace diag {
namespace {

// The widths, the chart's height and the undimmed area are computed from these numbers, not read
// from the style sheet, so a change there must be made here too.
constexpr int FRAME_PADDING = 10;  // FRAME_PANEL_STYLE's padding
constexpr int FRAME_RADIUS = 16;   // FRAME_PANEL_STYLE's border-radius
constexpr int TITLE_HEIGHT = 26;
constexpr int STALE_HEIGHT = 20;
constexpr int RECORD_WIDTH = 140;
constexpr int BUTTON_HEIGHT = FINGER_PX;
constexpr int NAME_COLUMN = 140;
constexpr int FIGURE_SPACING = 10;

const QString COMPARE_LIST_STYLE = QStringLiteral(
    "QListWidget { background: white; color: black; border: 1px solid #cccccc; border-radius: 8px; }"
    " QListWidget::item { padding: 4px 10px; border-bottom: 1px solid #e6e6e6; }"
    " QListWidget::item:disabled { color: #8a8a8a; }");
const QString ADDED_MARK = QStringLiteral("\u2713 ");

QFont name_font() { return tile_font(); }

QFont value_font() {
  QFont f = tile_font();
  f.setPixelSize(18);
  return f;
}

// A label of the panel: its text centred in its palette's colours, drawn from a
// static text laid out once per text. A report rewrites up to sixteen of them;
// a plain label lays its text out again at every paint, through the frame's
// style sheet.
class FigureLabel : public QLabel {
 public:
  // With this attribute Qt erases nothing beforehand, so paintEvent() has to cover every exposed
  // pixel itself.
  FigureLabel() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    // Filled before the test for an empty text, so that clearing a label wipes the figure it
    // showed.
    p.fillRect(event->rect(), palette().color(QPalette::Window));
    if (text().isEmpty()) return;
    // The layout is kept until text or font differs; a repaint for any other reason reuses it.
    if (shown_.text() != text() || shown_font_ != font()) {
      // Left to detect the format, the static text could take a parameter name that looks like
      // markup for rich text.
      shown_.setTextFormat(Qt::PlainText);
      shown_.setText(text());
      shown_.prepare(QTransform(), font());
      shown_font_ = font();
    }
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // A text 40 wide in a label 100 wide starts at 30. One wider than the label gets a negative
    // start and is cut equally at both ends.
    const QSizeF size = shown_.size();
    p.drawStaticText(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), shown_);
  }

 private:
  QStaticText shown_;
  QFont shown_font_;
};

// A label whose text comes from outside and whose size never follows its text.
QLabel* fixed_label(const QString& object_name, const QFont& font, QSize size, const QColor& colour) {
  auto* label = new FigureLabel;
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(size);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Window, Qt::white);
  label->setPalette(pal);
  // Opaque on the white frame: a new text repaints the label alone.
  label->setAutoFillBackground(true);
  return label;
}

// Leaves the label alone when the text is the same, so a report repaints only the figures that
// changed.
void set_text(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

// A button drawn through a style sheet (gradient, rounded border, bold text)
// costs far more than a copy of its picture. The look at rest, on the frame's
// white, is taken once; any other state (pressed, hovered, focused, disabled,
// another text, size or style) paints as usual.
class RestingLook : public QObject {
 public:
  // A child of the button it watches, so it is deleted with it and button_ cannot dangle.
  explicit RestingLook(QPushButton* button) : QObject(button), button_(button) { button->installEventFilter(this); }

  // Takes the button as it looks at this moment, so it must be called while the button is polished
  // and at rest. Only the button itself is drawn, without a window background, which leaves the
  // white fill showing around the rounded corners.
  void take() {
    const qreal dpr = button_->devicePixelRatioF();
    QImage picture(button_->size() * dpr, QImage::Format_RGB32);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::white);
    // render() sends the button a paint event that passes through eventFilter(); without this flag
    // the old picture could be copied into the new one.
    taking_ = true;
    button_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    taking_ = false;
    picture_ = picture;
    text_ = button_->text();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      // Returning true keeps the event from the button, so its style sheet is not drawn at all;
      // false lets it paint itself.
      case QEvent::Paint:
        if (taking_ || !at_rest()) return false;
        {
          QPainter p(button_);
          p.drawImage(0, 0, picture_);
        }
        return true;
      // The picture no longer matches the style. Without one at_rest() is false, and the button
      // paints itself until take() is called again.
      case QEvent::StyleChange:
      case QEvent::FontChange:
      case QEvent::PaletteChange: picture_ = QImage(); return false;
      default: return false;
    }
  }

 private:
  // The picture is kept through states it does not fit: when "Record" becomes "Stop" the texts
  // differ and the button paints itself, and once it reads "Record" again the same picture serves.
  bool at_rest() const {
    return !picture_.isNull() && button_->text() == text_ &&
           picture_.deviceIndependentSize() == QSizeF(button_->size()) &&
           picture_.devicePixelRatio() == button_->devicePixelRatioF() && button_->isEnabled() && !button_->isDown() &&
           !button_->isChecked() && !button_->underMouse() && !button_->hasFocus() && !button_->isDefault();
  }

  QPushButton* button_;
  QImage picture_;
  QString text_;
  bool taking_ = false;
};

const std::array<QString, 4> TrendPanel::FIGURE_NAMES = {QStringLiteral("Now"), QStringLiteral("Min"),
                                                         QStringLiteral("Max"), QStringLiteral("Avg")};

// The third argument follows the given width but not its height: a size of 1024 x 768 gives 819 x
// 540.
TrendPanel::TrendPanel(QWidget* parent, QSize size)
    : FramedOverlay(parent, size, QSize(static_cast<int>(size.width() * 0.8), static_cast<int>(600 * 0.9)),
                    QColor(0, 0, 0, 180)) {
  setObjectName(QStringLiteral("trendPanel"));
  close_button->setObjectName(QStringLiteral("btnCloseTrend"));
  // Finger-sized, and pressed under the finger, unlike the document viewer's.
  close_button->setFixedSize(close_button->width(), BUTTON_HEIGHT);
  close_button->setStyleSheet(PRESSABLE_CLOSE_BUTTON_STYLE);
  const int inner = content_frame->width() - 2 * FRAME_PADDING;
  const QFontMetrics value_metrics(value_font());
  const int value_height = value_metrics.height() + 6;
  const int name_height = QFontMetrics(name_font()).height() + 4;

  title_label = fixed_label(QStringLiteral("trendTitle"), name_font(), QSize(inner, TITLE_HEIGHT), Qt::blue);
  stale_label =
      fixed_label(QStringLiteral("trendStale"), name_font(), QSize(inner, STALE_HEIGHT), QColor(0x8a, 0x8a, 0x8a));

  // Figures: a row of captions, then a row per charted parameter (the rows of
  // parameters not charted are hidden).
  auto* figures = new QWidget;
  figures_ = figures;
  auto* grid = new QGridLayout(figures);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(FIGURE_SPACING);
  grid->setVerticalSpacing(2);
  // Five columns have four gaps between them. An inner width of 799 leaves 799 - 140 - 40 = 619,
  // so 154 for each figure; the remainder of 3 is dropped.
  const int column = (inner - NAME_COLUMN - 4 * FIGURE_SPACING) / 4;
  for (int i = 0; i < 4; ++i) {
    figure_names[i] =
        fixed_label(QStringLiteral("trendFigureName"), name_font(), QSize(column, name_height), Qt::black);
    figure_names[i]->setText(FIGURE_NAMES[static_cast<size_t>(i)]);
    grid->addWidget(figure_names[i], 0, i + 1);
  }
  for (size_t line = 0; line < MAX_LINES; ++line) {
    const int row = static_cast<int>(line) + 1;
    figure_line_names[line] = fixed_label(QStringLiteral("trendFigureLine"), name_font(),
                                          QSize(NAME_COLUMN, value_height), TrendChart::LINE_COLOURS[line]);
    grid->addWidget(figure_line_names[line], row, 0);
    for (size_t i = 0; i < 4; ++i) {
      // The first row's names carry no number, as in trendFigureNow; the second row's is
      // trendFigureNow2.
      const QString name =
          QStringLiteral("trendFigure") + FIGURE_NAMES[i] + (line == 0 ? QString() : QString::number(line + 1));
      figure_rows[line][i] = fixed_label(name, value_font(), QSize(column, value_height), Qt::black);
      grid->addWidget(figure_rows[line][i], row, static_cast<int>(i) + 1);
    }
    if (line > 0) {
      figure_line_names[line]->hide();
      for (QLabel* l : figure_rows[line]) l->hide();
    }
  }
  figure_values = figure_rows[0];
  // What each further parameter adds to the figures' height, and what apply_lines() takes from the
  // chart in return.
  row_height_ = value_height + grid->verticalSpacing();
  figures->setFixedSize(inner, name_height + 2 + value_height);

  record_button = new QPushButton(QStringLiteral("Record"));
  record_button->setObjectName(QStringLiteral("btnRecord"));
  record_button->setStyleSheet(btnstyle);
  record_button->setFixedSize(RECORD_WIDTH, BUTTON_HEIGHT);
  compare_button = new QPushButton(QStringLiteral("Compare"));
  compare_button->setObjectName(QStringLiteral("btnCompare"));
  compare_button->setStyleSheet(btnstyle);
  compare_button->setFixedSize(RECORD_WIDTH, BUTTON_HEIGHT);
  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  row->addWidget(record_button);
  row->addWidget(compare_button);
  buttons->setFixedSize(2 * RECORD_WIDTH + 20, BUTTON_HEIGHT);

  // Whatever height is left holds the chart.
  const int spacing = content_layout->spacing();
  const QMargins m = content_layout->contentsMargins();
  // Title, stale line, chart, figures, buttons and close button are six items in a column, hence
  // five spacings.
  const int used = 2 * FRAME_PADDING + m.top() + m.bottom() + TITLE_HEIGHT + STALE_HEIGHT + figures->height() +
                   buttons->height() + close_button->height() + 5 * spacing;
  chart = new TrendChart;
  chart->setObjectName(QStringLiteral("trendChart"));
  // The chart's height while one row of figures shows. It stays as computed here; apply_lines()
  // subtracts the extra rows from it each time, so adding and removing lines cannot make the
  // heights drift.
  chart_and_rows_height_ = std::max(content_frame->height() - used, 120);
  chart->setFixedSize(inner, chart_and_rows_height_);

  int at = 0;
  // Inserted from position 0 on, so these come ahead of whatever the layout already holds.
  content_layout->insertWidget(at++, title_label, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, stale_label, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, chart, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, figures, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, buttons, 0, Qt::AlignHCenter);

  // The list of "Compare": over the chart, a finger's height per row, dragged
  // by a finger; a tap still picks.
  compare_list = new QListWidget(content_frame);
  compare_list->setObjectName(QStringLiteral("trendCompareList"));
  compare_list->setFont(name_font());
  compare_list->setStyleSheet(COMPARE_LIST_STYLE);
  compare_list->setUniformItemSizes(true);
  compare_list->setTextElideMode(Qt::ElideRight);
  compare_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  compare_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  compare_list->setSelectionMode(QAbstractItemView::NoSelection);
  compare_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Finger-sized rows drawn pressed under a finger, and finger scrolling.
  make_finger_list(compare_list);
  compare_list->hide();
  connect(compare_list, &QListWidget::itemClicked, this, &TrendPanel::compare_tapped);
  connect(compare_button, &QPushButton::clicked, this, [this] {
    if (compare_list_shown())
      hide_compare_list();
    else
      show_compare_list();
  });

  // Neither has a picture yet: the buttons paint as usual until event() calls take() at the
  // panel's polish.
  record_look_ = new RestingLook(record_button);
  close_look_ = new RestingLook(close_button);

  // Only asks for the change: recording_ and the caption stay as they are until set_recording() is
  // called.
  connect(record_button, &QPushButton::clicked, this, [this] { emit record_toggled(!recording_); });
  connect(close_button, &QPushButton::clicked, this, &TrendPanel::dismiss);
  if (parent) {
    // Made on the widget it is to cover: placed and laid out now, not at the tap.
    _parent_widget = parent;
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    setGeometry(QRect(QPoint(0, 0), parent->size()));
    parent->installEventFilter(this);
    for (QLayout* l : findChildren<QLayout*>()) l->activate();
  }
  // Hidden explicitly, since a child that was not would appear together with its parent.
  hide();
}

bool TrendPanel::event(QEvent* event) {
  if (event->type() == QEvent::Polish) {
    // The buttons' pictures need their style sheets applied first.
    record_button->ensurePolished();
    close_button->ensurePolished();
    record_look_->take();
    close_look_->take();
  }
  return FramedOverlay::event(event);
}

// May be called while the panel is open, to switch to another parameter; the comparison then
// starts afresh with that one alone. An index the trends do not have opens the panel with an empty
// title and empty figures.
void TrendPanel::open(QWidget* page, LiveTrends* trends, size_t index) {
  // Dropped before the new connection is made, or each update would call refresh() once for every
  // opening.
  disconnect(follow_);
  trends_ = trends;
  index_ = index;
  lines_ = {index};
  open_ = true;
  hide_compare_list();
  if (trends) follow_ = connect(trends, &LiveTrends::updated, this, &TrendPanel::refresh);
  const bool known = trends && index < trends->size();
  if (known) {
    const LiveParam& p = trends->param(index);
    title_label->setText(p.unit.isEmpty() ? p.display_name : QStringLiteral("%1 (%2)").arg(p.display_name, p.unit));
  } else {
    title_label->clear();
  }
  set_stale_seconds(0);
  apply_lines();
  refresh();
  // Already over this page: the new contents are enough, and the page beneath is dimmed already.
  if (isVisible() && covered_widget() == page) return;
  // Has to come before the panel is shown, because it decides whether the first paint needs the
  // page repainted beneath it.
  take_backdrop(page);
  if (covered_widget() == page && parentWidget() == page) {
    raise();
    show();
  } else {
    attach_to(page);
  }
}

// Prepares the first paint to dim the page's pixels where they lie. That needs a visible page in
// an exposed window whose backing store is a QImage holding the whole page; otherwise
// dim_in_place_ stays false and the base class paints the overlay.
void TrendPanel::take_backdrop(QWidget* page) {
  drop_backdrop();
  if (!page || !page->isVisible()) return;
  QWidget* top = page->window();
  QBackingStore* store = top->backingStore();
  auto* buffer = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
  if (!buffer || !top->windowHandle() || !top->windowHandle()->isExposed()) return;
  const qreal dpr = buffer->devicePixelRatio();
  // The buffer counts device pixels: at a ratio of 2, a page of 300 x 200 at (10, 20) becomes 600
  // x 400 at (20, 40).
  const QRect area(page->mapTo(top, QPoint(0, 0)) * dpr, page->size() * dpr);
  if (!buffer->rect().contains(area)) return;
  // Opaque for one frame: nothing beneath repaints, so the window's buffer still
  // holds the page as it stands, and the first paint dims it where it is.
  dim_in_place_ = true;
  dimmed_ = false;
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Does nothing the second time, so dismiss() can run before the call that paintEvent() has queued.
void TrendPanel::drop_backdrop() {
  if (!dim_in_place_) return;
  dim_in_place_ = false;
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TrendPanel::paintEvent(QPaintEvent* event) {
  if (!dim_in_place_) {
    FramedOverlay::paintEvent(event);
    return;
  }
  // A second paint before the layer is translucent again finds the page dimmed
  // already in the buffer: dimming it again would darken it twice.
  if (dimmed_) return;
  dimmed_ = true;
  // The frame paints its white over everything inside its rounded corners, so
  // only the page around it is dimmed.
  const QRect frame = content_frame->geometry();
  // Two crossing rectangles: for a frame of 819 x 540, one of 787 x 540 and one of 819 x 508.
  // Together they omit just the four corner squares of 16 pixels, which are dimmed so that the
  // page seen outside the rounding is not left bright.
  const QRegion covered =
      QRegion(frame.adjusted(FRAME_RADIUS, 0, -FRAME_RADIUS, 0)) + frame.adjusted(0, FRAME_RADIUS, 0, -FRAME_RADIUS);
  QPainter p(this);
  for (const QRect& r : event->region() - covered) p.fillRect(r, dim_colour());
  p.end();
  // Translucent again from the next frame on (after this one is complete).
  QMetaObject::invokeMethod(this, &TrendPanel::drop_backdrop, Qt::QueuedConnection);
}

// The test of open_ makes closed() come once per opening. It is emitted last, when shown_index()
// is already empty and the panel hidden, so a receiver may open it again.
void TrendPanel::dismiss() {
  if (!open_) return;
  open_ = false;
  hide_compare_list();
  disconnect(follow_);
  drop_backdrop();
  hide();
  emit closed();
}

// index_ keeps its value after dismiss(), so open_ decides whether it counts.
std::optional<size_t> TrendPanel::shown_index() const {
  if (!open_) return std::nullopt;
  return index_;
}

void TrendPanel::refresh() {
  for (size_t line = 0; line < lines_.size() && line < MAX_LINES; ++line) {
    const auto& row = figure_rows[line];
    // An index the trends do not have blanks its row but stays in lines_, so the figures return if
    // the trends have it again.
    if (!trends_ || lines_[line] >= trends_->size()) {
      for (QLabel* l : row) set_text(l, QString());
      continue;
    }
    const LiveSeries::Figures f = trends_->series(lines_[line]).figures();
    set_text(row[0], f.now);
    set_text(row[1], f.min);
    set_text(row[2], f.max);
    set_text(row[3], f.avg);
  }
  chart->update();
}

// Returns true only when lines_ changed. The opened parameter is refused, which keeps it first in
// lines_ and its row in place.
bool TrendPanel::toggle_line(size_t index) {
  if (!open_ || !trends_ || index >= trends_->size() || index == index_) return false;
  const auto at = std::find(lines_.begin(), lines_.end(), index);
  if (at != lines_.end()) {
    // Later lines move up a place and take the row and colour that go with it: removing 7 from 3,
    // 7, 9 gives 9 the second colour.
    lines_.erase(at);
  } else {
    if (lines_.size() >= MAX_LINES) return false;
    lines_.push_back(index);
  }
  apply_lines();
  refresh();
  return true;
}

// Must follow every change of lines_, and come before refresh(), which writes figures by position
// in lines_.
void TrendPanel::apply_lines() {
  chart->set_lines(trends_, lines_);
  // At least one, since n - 1 below is unsigned and would wrap for an empty list.
  const size_t n = std::max<size_t>(lines_.size(), 1);
  for (size_t line = 0; line < MAX_LINES; ++line) {
    const bool shown = line < lines_.size();
    QLabel* name = figure_line_names[line];
    QString text;
    if (shown && trends_ && lines_[line] < trends_->size())
      text =
          name->fontMetrics().elidedText(trends_->param(lines_[line]).display_name, Qt::ElideRight, name->width() - 4);
    set_text(name, text);
    if (line == 0) continue;  // the opened parameter's row always shows
    name->setVisible(shown);
    for (QLabel* l : figure_rows[line]) {
      // Emptied as it is hidden, so the row cannot come back showing another parameter's figures.
      if (!shown) l->clear();
      l->setVisible(shown);
    }
  }
  // The chart gives up the height the extra rows take.
  const int extra = static_cast<int>(n - 1) * row_height_;
  const int one_row = figure_line_names[0]->height() + figure_names[0]->height() + 2;
  // With a row height of 32 and three lines, the figures grow by 64 and the chart shrinks by 64;
  // the sum is unchanged, so the buttons below stay put.
  figures_->setFixedHeight(one_row + extra);
  chart->setFixedHeight(chart_and_rows_height_ - extra);
}

void TrendPanel::show_compare_list() {
  if (!open_) return;
  // Filled at each showing, as the marks and the disabled rows depend on the lines charted now.
  fill_compare_list();
  // The list is in no layout, and the chart's height changes with the number of lines, so its
  // place is taken over each time.
  compare_list->setGeometry(chart->geometry());
  compare_list->raise();
  compare_list->show();
  compare_list->scrollToTop();
}

void TrendPanel::hide_compare_list() { compare_list->hide(); }

// Also false while the panel is hidden, as isVisible() takes the ancestors into account.
bool TrendPanel::compare_list_shown() const { return compare_list->isVisible(); }

void TrendPanel::fill_compare_list() {
  compare_list->clear();
  if (!trends_) return;
  const bool full = lines_.size() >= MAX_LINES;
  for (size_t i = 0; i < trends_->size(); ++i) {
    if (i == index_) continue;
    const bool added = std::find(lines_.begin(), lines_.end(), i) != lines_.end();
    auto* item = new QListWidgetItem((added ? ADDED_MARK : QString()) + trends_->param(i).display_name);
    // The row number will not do as the index, because the opened parameter is left out: with
    // index_ 2, row 2 holds parameter 3.
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(i)));
    // With four lines charted only the added ones can be tapped, and removing one makes room for
    // another.
    if (full && !added) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    compare_list->addItem(item);
  }
}

void TrendPanel::compare_tapped(QListWidgetItem* item) {
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
  // The list stays up when nothing changed. Its marks need no update here, since the next showing
  // fills it anew.
  if (toggle_line(static_cast<size_t>(item->data(Qt::UserRole).toULongLong()))) hide_compare_list();
}

void TrendPanel::set_stale_seconds(int seconds) {
  set_text(stale_label, seconds > 0 ? QStringLiteral("No data for %1 s").arg(seconds) : QString());
}

// Takes the time from the caller and does not follow the trends' updates: a parameter gone quiet
// may bring none, yet its seconds must go on counting.
void TrendPanel::refresh_stale(qint64 now_ms) {
  if (!trends_ || !open_) {
    set_stale_seconds(0);
    return;
  }
  if (lines_.size() <= 1) {
    set_stale_seconds(trends_->stale_seconds(index_, now_ms));
    return;
  }
  // Compared: each quiet parameter by name.
  QStringList quiet;
  for (size_t i : lines_) {
    // An index beyond the trends counts as not stale and is left out of the text.
    const int seconds = i < trends_->size() ? trends_->stale_seconds(i, now_ms) : 0;
    if (seconds > 0) quiet << QStringLiteral("%1: no data for %2 s").arg(trends_->param(i).display_name).arg(seconds);
  }
  set_text(stale_label, quiet.join(QStringLiteral(" \u00b7 ")));
}

// The value kept here decides what the next tap asks for: while it is true, the button emits
// record_toggled(false).
void TrendPanel::set_recording(bool recording) {
  recording_ = recording;
  const QString text = recording ? QStringLiteral("Stop") : QStringLiteral("Record");
  if (record_button->text() != text) record_button->setText(text);
}

}  // namespace diag
