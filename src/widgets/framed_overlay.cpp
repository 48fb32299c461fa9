#include "widgets/framed_overlay.h"

#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace diag {

const QString FRAME_PANEL_STYLE =
    QStringLiteral("QFrame#content_frame { background-color: white; border-radius: 16px; padding: 10px; }");

const QString CLOSE_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #6dd5ed, stop:1 #2193b0);"
    " border: none; border-radius: 20px; color: white; font-weight: bold; font-size: 16px; }");

const QString PRESSABLE_CLOSE_BUTTON_STYLE =
    CLOSE_BUTTON_STYLE + QStringLiteral(
                             " QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                             " stop:0 #2193b0, stop:1 #176b80); }");

QColor parse_overlay_colour(const QString& text) {
  static const QRegularExpression rgba(
      QStringLiteral(R"(^\s*rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)\s*$)"));
  const auto m = rgba.match(text);
  if (m.hasMatch())
    return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
  QColor c = QColor::fromString(text);
  return c.isValid() ? c : QColor(0, 0, 0, 180);
}

FramedOverlay::FramedOverlay(QWidget* parent, QSize size, QSize frame_size, const QColor& dim)
    : QWidget(parent), dim_(dim) {
  resize(size);

  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->setContentsMargins(0, 0, 0, 10);

  content_frame = new QFrame();
  content_frame->setObjectName(QStringLiteral("content_frame"));
  content_frame->setFixedSize(frame_size);
  content_frame->setStyleSheet(FRAME_PANEL_STYLE);
  layout->addWidget(content_frame, 0, Qt::AlignCenter);

  content_layout = new QVBoxLayout(content_frame);
  content_layout->setContentsMargins(0, 10, 0, 10);
  content_layout->setSpacing(10);

  close_button = new QPushButton(QStringLiteral("Close"));
  close_button->setFixedSize(120, 40);
  close_button->setStyleSheet(CLOSE_BUTTON_STYLE);
  content_layout->addWidget(close_button, 0, Qt::AlignHCenter);
}

void FramedOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), dim_);
}

void FramedOverlay::attach_to(QWidget* widget) {
  if (!widget) return;
  if (_parent_widget && _parent_widget != widget) _parent_widget->removeEventFilter(this);
  _parent_widget = widget;
  setParent(widget);
  setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
  resize(widget->size());
  move(0, 0);
  raise();
  widget->installEventFilter(this);
  show();
}

void FramedOverlay::detach() {
  if (_parent_widget) _parent_widget->removeEventFilter(this);
  _parent_widget = nullptr;
  hide();
  setParent(nullptr);
}

bool FramedOverlay::eventFilter(QObject* watched, QEvent* event) {
  // The covered widget's resize is followed, never consumed.
  if (watched == _parent_widget && event->type() == QEvent::Resize) resize(static_cast<QResizeEvent*>(event)->size());
  return QWidget::eventFilter(watched, event);
}

}  // namespace diag
