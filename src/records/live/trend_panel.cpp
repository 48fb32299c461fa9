#include "records/live/trend_panel.h"

#include "pages/btnstyle.h"
#include "pages/tile_font.h"
#include "records/live/live_trends.h"
#include "records/live/trend_chart.h"
#include "widgets/finger_scroll.h"

#include <QBackingStore>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace diag {
namespace {

constexpr int FRAME_PADDING = 10;  // FRAME_PANEL_STYLE's padding
constexpr int FRAME_RADIUS = 16;   // FRAME_PANEL_STYLE's border-radius
constexpr int TITLE_HEIGHT = 26;
constexpr int STALE_HEIGHT = 20;
constexpr int RECORD_WIDTH = 140;
constexpr int BUTTON_HEIGHT = FINGER_PX;

QFont name_font() { return tile_font(); }

QFont value_font() {
  QFont f = tile_font();
  f.setPixelSize(18);
  return f;
}

// A label whose text comes from outside and whose size never follows its text.
QLabel* fixed_label(const QString& object_name, const QFont& font, QSize size, const QColor& colour) {
  auto* label = new QLabel;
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
  explicit RestingLook(QPushButton* button) : QObject(button), button_(button) { button->installEventFilter(this); }

  void take() {
    const qreal dpr = button_->devicePixelRatioF();
    QImage picture(button_->size() * dpr, QImage::Format_RGB32);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::white);
    taking_ = true;
    button_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    taking_ = false;
    picture_ = picture;
    text_ = button_->text();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint:
        if (taking_ || !at_rest()) return false;
        {
          QPainter p(button_);
          p.drawImage(0, 0, picture_);
        }
        return true;
      case QEvent::StyleChange:
      case QEvent::FontChange:
      case QEvent::PaletteChange: picture_ = QImage(); return false;
      default: return false;
    }
  }

 private:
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

  auto* figures = new QWidget;
  auto* grid = new QGridLayout(figures);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(2);
  const int column = (inner - 3 * 10) / 4;
  for (int i = 0; i < 4; ++i) {
    figure_names[i] =
        fixed_label(QStringLiteral("trendFigureName"), name_font(), QSize(column, name_height), Qt::black);
    figure_names[i]->setText(FIGURE_NAMES[static_cast<size_t>(i)]);
    figure_values[i] = fixed_label(QStringLiteral("trendFigure") + FIGURE_NAMES[static_cast<size_t>(i)], value_font(),
                                   QSize(column, value_height), Qt::black);
    grid->addWidget(figure_names[i], 0, i);
    grid->addWidget(figure_values[i], 1, i);
  }
  figures->setFixedSize(inner, name_height + 2 + value_height);

  record_button = new QPushButton(QStringLiteral("Record"));
  record_button->setObjectName(QStringLiteral("btnRecord"));
  record_button->setStyleSheet(btnstyle);
  record_button->setFixedSize(RECORD_WIDTH, BUTTON_HEIGHT);

  // Whatever height is left holds the chart.
  const int spacing = content_layout->spacing();
  const QMargins m = content_layout->contentsMargins();
  const int used = 2 * FRAME_PADDING + m.top() + m.bottom() + TITLE_HEIGHT + STALE_HEIGHT + figures->height() +
                   BUTTON_HEIGHT + close_button->height() + 5 * spacing;
  chart = new TrendChart;
  chart->setObjectName(QStringLiteral("trendChart"));
  chart->setFixedSize(inner, std::max(content_frame->height() - used, 120));

  int at = 0;
  content_layout->insertWidget(at++, title_label, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, stale_label, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, chart, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, figures, 0, Qt::AlignHCenter);
  content_layout->insertWidget(at++, record_button, 0, Qt::AlignHCenter);

  record_look_ = new RestingLook(record_button);
  close_look_ = new RestingLook(close_button);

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

void TrendPanel::open(QWidget* page, LiveTrends* trends, size_t index) {
  disconnect(follow_);
  trends_ = trends;
  index_ = index;
  open_ = true;
  if (trends) follow_ = connect(trends, &LiveTrends::updated, this, &TrendPanel::refresh);
  const bool known = trends && index < trends->size();
  if (known) {
    const LiveParam& p = trends->param(index);
    title_label->setText(p.unit.isEmpty() ? p.display_name : QStringLiteral("%1 (%2)").arg(p.display_name, p.unit));
  } else {
    title_label->clear();
  }
  set_stale_seconds(0);
  chart->set_series(trends, index);
  refresh();
  if (isVisible() && covered_widget() == page) return;
  take_backdrop(page);
  if (covered_widget() == page && parentWidget() == page) {
    raise();
    show();
  } else {
    attach_to(page);
  }
}

void TrendPanel::take_backdrop(QWidget* page) {
  drop_backdrop();
  if (!page || !page->isVisible()) return;
  QWidget* top = page->window();
  QBackingStore* store = top->backingStore();
  auto* buffer = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
  if (!buffer || !top->windowHandle() || !top->windowHandle()->isExposed()) return;
  const qreal dpr = buffer->devicePixelRatio();
  const QRect area(page->mapTo(top, QPoint(0, 0)) * dpr, page->size() * dpr);
  if (!buffer->rect().contains(area)) return;
  // Opaque for one frame: nothing beneath repaints, so the window's buffer still
  // holds the page as it stands, and the first paint dims it where it is.
  dim_in_place_ = true;
  dimmed_ = false;
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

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
  const QRegion covered =
      QRegion(frame.adjusted(FRAME_RADIUS, 0, -FRAME_RADIUS, 0)) + frame.adjusted(0, FRAME_RADIUS, 0, -FRAME_RADIUS);
  QPainter p(this);
  for (const QRect& r : event->region() - covered) p.fillRect(r, dim_colour());
  p.end();
  // Translucent again from the next frame on (after this one is complete).
  QMetaObject::invokeMethod(this, &TrendPanel::drop_backdrop, Qt::QueuedConnection);
}

void TrendPanel::dismiss() {
  if (!open_) return;
  open_ = false;
  disconnect(follow_);
  drop_backdrop();
  hide();
  emit closed();
}

std::optional<size_t> TrendPanel::shown_index() const {
  if (!open_) return std::nullopt;
  return index_;
}

void TrendPanel::refresh() {
  if (!trends_ || index_ >= trends_->size()) {
    for (QLabel* l : figure_values) set_text(l, QString());
    chart->update();
    return;
  }
  const LiveSeries::Figures f = trends_->series(index_).figures();
  set_text(figure_values[0], f.now);
  set_text(figure_values[1], f.min);
  set_text(figure_values[2], f.max);
  set_text(figure_values[3], f.avg);
  chart->update();
}

void TrendPanel::set_stale_seconds(int seconds) {
  set_text(stale_label, seconds > 0 ? QStringLiteral("No data for %1 s").arg(seconds) : QString());
}

void TrendPanel::refresh_stale(qint64 now_ms) {
  set_stale_seconds(trends_ && open_ ? trends_->stale_seconds(index_, now_ms) : 0);
}

void TrendPanel::set_recording(bool recording) {
  recording_ = recording;
  const QString text = recording ? QStringLiteral("Stop") : QStringLiteral("Record");
  if (record_button->text() != text) record_button->setText(text);
}

}  // namespace diag
