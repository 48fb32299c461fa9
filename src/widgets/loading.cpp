#include "widgets/loading.h"

#include <QBackingStore>
#include <QCoreApplication>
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

// Deleted while shown (its page going with it), it gets no hide event.
DotSpinner::~DotSpinner() {
  if (_watching && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void DotSpinner::start(int fps) {
  const int period = fps > 0 ? 1000 / fps : 16;
  timer.start(period);
}

void DotSpinner::stop() { timer.stop(); }

void DotSpinner::update_spinner() {
  angle = (angle + speed) % 360;
  if (isVisible() && !_backdrop_valid) take_backdrop();
  // Only the square round the ring changes from frame to frame. (One square:
  // Qt paints a region of many small squares, the dots left and reached, more
  // slowly than the whole widget.)
  const int reach = radius + dot_radius + 2;
  update(QRect(width() / 2 - reach, height() / 2 - reach, 2 * reach, 2 * reach) & rect());
}

QRect DotSpinner::dot_rect(int at_angle, int i) const {
  const int cx = width() / 2;
  const int cy = height() / 2;
  const double theta_deg = std::fmod(at_angle + 360.0 / dot_count * i, 360.0);
  const double theta = theta_deg * M_PI / 180.0;
  const int x = static_cast<int>(cx + radius * std::cos(theta) - dot_radius);
  const int y = static_cast<int>(cy + radius * std::sin(theta) - dot_radius);
  return QRect(x, y, dot_radius * 2, dot_radius * 2);
}

void DotSpinner::keep_backdrop_on_events_of(QObject* source) {
  if (source && !_quiet_sources.contains(source)) _quiet_sources.append(source);
}

// Both the overlay and the spinner are transparent. Left to Qt, every frame would
// first repaint each widget of the page under the spinner's square, although
// only the dots move. So from the next frame on, the spinner keeps
// a picture of what lies beneath it, paints that itself and is opaque: a frame
// then repaints this one widget. Whatever could change the page (any event other
// than the frame timer and painting itself) drops the picture at once, before the
// event is handled, so Qt paints the page under the dots again as it did without
// a picture, until the next frame takes a new one.
void DotSpinner::take_backdrop() {
  QWidget* top = window();
  if (top == this || top->testAttribute(Qt::WA_TranslucentBackground) || covered_from_above()) return;
  const qreal dpr = devicePixelRatioF();
  // Rendered in the format of the window's own buffer, so the picture holds the
  // very pixels the widgets below would paint there.
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  if (QBackingStore* store = top->backingStore()) {
    if (auto* buffer = dynamic_cast<QImage*>(store->paintDevice())) format = buffer->format();
  }
  const QSize pixels = (QSizeF(size()) * dpr).toSize();
  if (_backdrop.size() != pixels || _backdrop.format() != format) _backdrop = QImage(pixels, format);
  _backdrop.setDevicePixelRatio(dpr);
  _backdrop.fill(Qt::transparent);
  const QRect area(mapTo(top, QPoint(0, 0)), size());
  _capturing = true;
  top->render(&_backdrop, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  _capturing = false;
  _backdrop_valid = true;
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void DotSpinner::forget_backdrop() {
  if (!_backdrop_valid) return;
  _backdrop_valid = false;
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// A widget stacked above the spinner (a later sibling of the spinner or of one of
// its ancestors) that overlaps it would appear in the picture and be painted over
// it once more; the picture is then not used.
bool DotSpinner::covered_from_above() const {
  const QWidget* top = window();
  const QRect area(mapTo(top, QPoint(0, 0)), size());
  for (const QWidget* w = this; w != top && w->parentWidget(); w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
      auto* sibling = qobject_cast<QWidget*>(siblings.at(i));
      if (!sibling || sibling->isWindow() || !sibling->isVisible()) continue;
      const QRect rect(parent->mapTo(top, sibling->pos()), sibling->size());
      if (rect.intersects(area)) return true;
    }
  }
  return false;
}

bool DotSpinner::eventFilter(QObject* watched, QEvent* event) {
  if (!_backdrop_valid || _capturing) return false;
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
      return false;
    default:
      break;
  }
  if (watched == &timer) return false;
  for (const QPointer<QObject>& quiet : _quiet_sources) {
    if (quiet == watched) return false;
  }
  forget_backdrop();
  return false;
}

void DotSpinner::showEvent(QShowEvent*) {
  forget_backdrop();
  if (!_watching) {
    QCoreApplication::instance()->installEventFilter(this);
    _watching = true;
  }
}

void DotSpinner::hideEvent(QHideEvent*) {
  forget_backdrop();
  if (_watching) {
    QCoreApplication::instance()->removeEventFilter(this);
    _watching = false;
  }
  _backdrop = QImage();
}

void DotSpinner::paintEvent(QPaintEvent*) {
  // Taking the picture of what lies beneath: the spinner itself is not in it.
  if (_capturing) return;
  QPainter p(this);
  if (_backdrop_valid) p.drawImage(QPointF(0, 0), _backdrop);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < dot_count; ++i) {
    const int alpha = 255 * (i + 1) / dot_count;
    p.setBrush(QColor(0, 0, 0, alpha));
    p.drawEllipse(dot_rect(angle, i));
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
