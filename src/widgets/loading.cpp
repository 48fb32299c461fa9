#include "widgets/loading.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace diag {

DotSpinner::DotSpinner(QWidget* parent, int dot_count_, int radius_, int dot_radius_)
    : QWidget(parent), dot_count(dot_count_), radius(radius_), dot_radius(dot_radius_) {
  setFixedSize(radius * 2 + 80, radius * 2 + 80);
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&timer, &QTimer::timeout, this, &DotSpinner::update_spinner);
}

void DotSpinner::start(int fps) {
  const int period = fps > 0 ? 1000 / fps : 16;
  timer.start(period);
}

void DotSpinner::stop() { timer.stop(); }

void DotSpinner::update_spinner() {
  angle = (angle + speed) % 360;
  update();
}

void DotSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const int cx = width() / 2;
  const int cy = height() / 2;
  for (int i = 0; i < dot_count; ++i) {
    const double theta_deg = std::fmod(angle + 360.0 / dot_count * i, 360.0);
    const double theta = theta_deg * M_PI / 180.0;
    const int alpha = 255 * (i + 1) / dot_count;
    p.setBrush(QColor(0, 0, 0, alpha));
    const int x = static_cast<int>(cx + radius * std::cos(theta) - dot_radius);
    const int y = static_cast<int>(cy + radius * std::sin(theta) - dot_radius);
    p.drawEllipse(x, y, dot_radius * 2, dot_radius * 2);
  }
}

LoadingWindow::LoadingWindow(QWidget* parent, int width, int height, const QString& bg_color) : QWidget(parent) {
  setFixedSize(width, height);
  // The overlay swallows every touch that falls on it: nothing beneath it, not
  // even the page it lies on, sees a press, release or wheel turn.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setAttribute(Qt::WA_NoMousePropagation, true);
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("background-color: %1; border: 0px; border-radius: 0px;").arg(bg_color));

  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  spinner = new DotSpinner();
  auto* holder = new QWidget();
  const int side = std::max(spinner->width(), spinner->height()) + 40;
  holder->setFixedSize(side, side);
  holder->setAttribute(Qt::WA_StyledBackground, true);
  holder->setStyleSheet(QStringLiteral("background: transparent; border-radius: 12px;"));
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setAlignment(Qt::AlignCenter);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  holder_layout->addWidget(spinner, 0, Qt::AlignCenter);
  layout->addWidget(holder, 0, Qt::AlignHCenter);

  label = new QLabel(QStringLiteral("Loading... Please wait"));
  label->setAlignment(Qt::AlignCenter);
  QFont f(QStringLiteral("Arial"), 16);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: #000000; background: transparent;"));
  layout->addWidget(label);
}

void LoadingWindow::set_message(const QString& text) { label->setText(text); }
void LoadingWindow::start(int fps) { spinner->start(fps); }
void LoadingWindow::stop() { spinner->stop(); }

void LoadingWindow::attach_to(QWidget* parent) {
  if (!parent || parent == _parent_widget) return;
  if (_parent_widget) detach();
  _parent_widget = parent;
  setParent(parent);
  const int x = std::max(0, parent->width() - width());
  const int y = std::max(0, (parent->height() - height()) / 2);
  move(x, y);
  raise();
  show();
  start(60);
}

void LoadingWindow::detach() {
  if (!_parent_widget) return;
  stop();
  hide();
  setParent(nullptr);
  _parent_widget = nullptr;
}

void LoadingWindow::show_page(const QString& message, int fps) {
  if (!message.isEmpty()) set_message(message);
  show();
  start(fps);
}

void LoadingWindow::hide_page() {
  stop();
  hide();
}

}  // namespace diag
