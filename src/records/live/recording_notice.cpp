#include "records/live/recording_notice.h"

#include "pages/tile_font.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace diag {
namespace {

constexpr int WIDTH = 560;
constexpr int BOTTOM_MARGIN = 24;

// The framed panels' white rounded frame, with a thin border: the box lies on
// the page itself, without the dimmed layer.
const QString NOTICE_STYLE = QStringLiteral(
    "QFrame#recordingNotice { background-color: white; border-radius: 16px; padding: 10px;"
    " border: 2px solid rgba(47, 163, 163, 0.6); }");

}  // namespace

RecordingNotice::RecordingNotice(QStackedWidget* stack, std::function<bool()> overlay_up)
    : QFrame(stack), stack_(stack), overlay_up_(std::move(overlay_up)) {
  setObjectName(QStringLiteral("recordingNotice"));
  setStyleSheet(NOTICE_STYLE);
  // Takes no taps: mouse and touch go to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  text_label = new QLabel;
  text_label->setObjectName(QStringLiteral("recordingNoticeText"));
  text_label->setTextFormat(Qt::PlainText);
  text_label->setFont(tile_font());
  text_label->setAlignment(Qt::AlignCenter);
  text_label->setWordWrap(true);
  text_label->setStyleSheet(QStringLiteral("color: black;"));
  text_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(text_label);
  hide();

  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(SHOW_MS);
  connect(&hide_timer_, &QTimer::timeout, this, [this] {
    check_timer_.stop();
    hide();
  });
  check_timer_.setInterval(CHECK_MS);
  connect(&check_timer_, &QTimer::timeout, this, &RecordingNotice::check);
}

bool RecordingNotice::show_text(const QString& text) {
  QWidget* page = stack_ ? stack_->currentWidget() : nullptr;
  if (!page || (overlay_up_ && overlay_up_())) {
    hide();
    return false;
  }
  if (parentWidget() != page) setParent(page);
  text_label->setText(text.left(512));
  const int width = std::min(WIDTH, page->width() - 20);
  setFixedWidth(width);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((page->width() - width) / 2, page->height() - height - BOTTOM_MARGIN, width, height);
  show();
  raise();
  hide_timer_.start();
  check_timer_.start();
  return true;
}

void RecordingNotice::check() {
  // Another page, or a wait that came up: the word is not worth covering it.
  const bool elsewhere = !stack_ || stack_->currentWidget() != parentWidget();
  if (elsewhere || (overlay_up_ && overlay_up_())) {
    hide_timer_.stop();
    check_timer_.stop();
    hide();
  }
}

}  // namespace diag
