#include "widgets/toggle_button.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace diag {

namespace {
constexpr int OFF_POSITION = 3;
constexpr int ANIMATION_MS = 300;
const QColor TRACK_ON(0, 200, 0);
const QColor TRACK_OFF(180, 180, 180);
}  // namespace

ToggleButton::ToggleButton(QWidget* parent) : QWidget(parent) {
  setFixedSize(60, 25);
  animation = new QPropertyAnimation(this, "circle_position", this);
  animation->setEasingCurve(QEasingCurve::OutBounce);
  animation->setDuration(ANIMATION_MS);
}

int ToggleButton::on_position() const { return width() - height() + OFF_POSITION; }

int ToggleButton::target_position() const { return _checked ? on_position() : OFF_POSITION; }

void ToggleButton::set_circle_position(int pos) {
  _circle_position = pos;
  update();
}

void ToggleButton::start_animation() {
  // Always from wherever the knob is now, so a press during a glide reverses it.
  animation->stop();
  animation->setStartValue(_circle_position);
  animation->setEndValue(target_position());
  animation->start();
}

void ToggleButton::setChecked(bool value) {
  if (value != _checked) {
    _checked = value;
    start_animation();
    return;
  }
  _checked = value;
  _circle_position = target_position();
  update();
}

void ToggleButton::set_press_handler(std::function<void(QMouseEvent*)> handler) { press_handler_ = std::move(handler); }

void ToggleButton::mousePressEvent(QMouseEvent* event) {
  if (press_handler_) {
    // The replacement owns the press entirely: no inversion, no glide, no default handling.
    press_handler_(event);
    return;
  }
  _checked = !_checked;
  start_animation();
  QWidget::mousePressEvent(event);
}

void ToggleButton::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The track follows the state at once, even while the knob is still travelling;
  // enabled and disabled switches look the same.
  p.setBrush(_checked ? TRACK_ON : TRACK_OFF);
  const qreal radius = h / 2.0;
  p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(_circle_position, 3, h - 6, h - 6));
}

}  // namespace diag
