#include "widgets/loading.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace diag {

// Both the overlay and its parts are transparent. Left to Qt, every frame of
// the spinner would first repaint each widget of the page under its square,
// although only the dots move, and every countdown second each widget under the
// text line. So each of them keeps a picture of what lies beneath it and paints
// that itself, opaque: a frame then repaints the spinner alone.
Backdrop::Backdrop(QWidget* owner) : _owner(owner) { owner->installEventFilter(this); }

Backdrop::~Backdrop() { watch(false); }

void Backdrop::watch(bool on) {
  if (on == _watching || !QCoreApplication::instance()) return;
  if (on) {
    QCoreApplication::instance()->installEventFilter(this);
  } else {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  _watching = on;
}

void Backdrop::keep_on_events_of(QObject* source) {
  if (source && !_quiet_sources.contains(source)) _quiet_sources.append(source);
}

void Backdrop::refresh() {
  if (_valid || !_owner->isVisible()) return;
  QWidget* top = _owner->window();
  if (top == _owner || top->testAttribute(Qt::WA_TranslucentBackground) || covered()) return;
  const qreal dpr = _owner->devicePixelRatioF();
  // Rendered in the format of the window's own buffer, so the picture holds the
  // very pixels the widgets below would paint there.
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  if (QBackingStore* store = top->backingStore()) {
    if (auto* buffer = dynamic_cast<QImage*>(store->paintDevice())) format = buffer->format();
  }
  const QSize pixels = (QSizeF(_owner->size()) * dpr).toSize();
  if (_image.size() != pixels || _image.format() != format) _image = QImage(pixels, format);
  _image.setDevicePixelRatio(dpr);
  _image.fill(Qt::transparent);
  const QRect area(_owner->mapTo(top, QPoint(0, 0)), _owner->size());
  _capturing = true;
  top->render(&_image, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  _capturing = false;
  _valid = true;
  _owner->setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void Backdrop::forget() {
  if (!_valid) return;
  _valid = false;
  _owner->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Backdrop::paint(QPainter& painter) const {
  if (_valid) painter.drawImage(QPointF(0, 0), _image);
}

// A widget stacked above the owner (a later sibling of it or of one of its
// ancestors) that overlaps it would be in the picture and be painted over it once
// more; so would the excluded one (the spinner under the text, whose dots move).
bool Backdrop::covered() const {
  const QWidget* top = _owner->window();
  const QRect area(_owner->mapTo(top, QPoint(0, 0)), _owner->size());
  if (_excluded && _excluded->isVisible() &&
      QRect(_excluded->mapTo(top, QPoint(0, 0)), _excluded->size()).intersects(area)) {
    return true;
  }
  for (const QWidget* w = _owner; w != top && w->parentWidget(); w = w->parentWidget()) {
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

bool Backdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _owner && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    forget();
    watch(event->type() == QEvent::Show);
    if (event->type() == QEvent::Hide) _image = QImage();
    return false;
  }
  if (!_valid || _capturing) return false;
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater: return false;
    case QEvent::LayoutRequest:
      // Each text change asks the overlay for a new layout; it moves nothing
      // unless the text's size changed, and then the moves say so.
      if (_home && watched->isWidgetType() &&
          (watched == _home || _home->isAncestorOf(static_cast<QWidget*>(watched)))) {
        return false;
      }
      break;
    default: break;
  }
  for (const QPointer<QObject>& quiet : _quiet_sources) {
    if (quiet == watched) return false;
  }
  forget();
  return false;
}

DotSpinner::DotSpinner(QWidget* parent, int dot_count_, int radius_, int dot_radius_)
    : QWidget(parent), dot_count(dot_count_), radius(radius_), dot_radius(dot_radius_), backdrop(this) {
  setFixedSize(radius * 2 + 80, radius * 2 + 80);
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&timer, &QTimer::timeout, this, &DotSpinner::update_spinner);
  backdrop.keep_on_events_of(&timer);
}

void DotSpinner::start(int fps) {
  const int period = fps > 0 ? 1000 / fps : 16;
  timer.start(period);
}

void DotSpinner::stop() { timer.stop(); }

void DotSpinner::update_spinner() {
  angle = (angle + speed) % 360;
  backdrop.refresh();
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

void DotSpinner::paintEvent(QPaintEvent*) {
  // Taking a picture of what lies beneath: the spinner itself is not in it.
  if (backdrop.capturing()) return;
  QPainter p(this);
  backdrop.paint(p);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < dot_count; ++i) {
    const int alpha = 255 * (i + 1) / dot_count;
    p.setBrush(QColor(0, 0, 0, alpha));
    p.drawEllipse(dot_rect(angle, i));
  }
}

namespace {

// The text line, painting the page beneath it from its picture.
class OverlayText : public QLabel {
 public:
  explicit OverlayText(const QString& text) : QLabel(text), backdrop(this) {}
  Backdrop backdrop;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (backdrop.capturing()) return;
    if (backdrop.valid()) {
      QPainter p(this);
      backdrop.paint(p);
    }
    QLabel::paintEvent(event);
  }
};

}  // namespace

std::unique_ptr<LoadingWindow> make_page_overlay() {
  return std::make_unique<LoadingWindow>(nullptr, 881, 600, QStringLiteral("rgba(26, 95, 199, 0)"));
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

  auto* text = new OverlayText(QStringLiteral("Loading... Please wait"));
  label = text;
  _text_backdrop = &text->backdrop;
  text->backdrop.set_excluded(spinner);
  text->backdrop.set_home(this);
  text->backdrop.keep_on_events_of(&spinner->timer);
  spinner->backdrop.set_home(this);
  // Its picture is taken at the spinner's frames, when the page has been quiet.
  connect(&spinner->timer, &QTimer::timeout, text, [text] { text->backdrop.refresh(); });
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  QFont f(QStringLiteral("Arial"), 16);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: #000000; background: transparent;"));
  layout->addWidget(label);
}

void LoadingWindow::set_message(const QString& text) { label->setText(text); }

void LoadingWindow::keep_backdrop_on_events_of(QObject* source) {
  spinner->keep_backdrop_on_events_of(source);
  _text_backdrop->keep_on_events_of(source);
}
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
