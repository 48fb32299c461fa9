/*
 * Builds a dimmed, framed message box with a title, a text and a row of buttons, and sizes the
 * frame to its contents. show_over() makes the box and attaches it to the host; the constructor
 * does the building and measuring. After that a button tap drives the rest: the box detaches,
 * reports the button's index through answered() and deletes itself, so a pointer to it is good
 * only until the answer has been handled.
 */
#include "widgets/notice_box.h"

#include "widgets/finger_scroll.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace diag {
namespace {

constexpr int FRAME_PADDING = 10;  // FRAME_PANEL_STYLE's padding
constexpr int SIDE_MARGIN = 20;
constexpr int BUTTON_WIDTH = 120;

// The font is set on the label itself because the height calculation in the constructor reads it
// back from there.
QLabel* box_label(const QString& name, const QString& text, int pixel_size, bool bold) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // reasons and paths come from outside
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: black;"));
  return label;
}

}  // namespace

NoticeBox* NoticeBox::show_over(QWidget* host, const QString& title, const QString& text, const QStringList& captions) {
  auto* box = new NoticeBox(title, text, captions, host ? host->size() : QSize(1024, 600));
  box->attach_to(host);
  return box;
}

NoticeBox::NoticeBox(const QString& title, const QString& text, const QStringList& captions, QSize host_size)
    : FramedOverlay(nullptr, host_size, QSize(FRAME_WIDTH, 200), QColor(0, 0, 0, 180)) {
  setObjectName(QStringLiteral("notice_box"));
  // The box has buttons of its own in place of the panels' "Close".
  close_button->hide();

  const QString shown = text.left(MAX_TEXT_CHARS);
  title_label = box_label(QStringLiteral("notice_title"), title.left(MAX_TEXT_CHARS), 18, true);
  text_label = box_label(QStringLiteral("notice_text"), shown, 15, false);

  auto* row = new QHBoxLayout();
  row->setSpacing(30);
  row->setAlignment(Qt::AlignHCenter);
  // With no captions the single "OK" reports index 0.
  const QStringList names = captions.isEmpty() ? QStringList{QStringLiteral("OK")} : captions;
  for (int i = 0; i < names.size(); ++i) {
    auto* b = new QPushButton(names[i]);
    b->setObjectName(QStringLiteral("notice_button"));
    b->setStyleSheet(PRESSABLE_CLOSE_BUTTON_STYLE);
    b->setFixedHeight(FINGER_PX);
    b->setMinimumWidth(BUTTON_WIDTH);
    row->addWidget(b);
    buttons.push_back(b);
    // Detached first, so the box is already off the host when the slots of answered() run.
    // deleteLater() rather than delete, because the clicked button belongs to the box and is still
    // emitting its signal here.
    connect(b, &QPushButton::clicked, this, [this, i] {
      detach();
      emit answered(i);
      deleteLater();
    });
  }

  auto* body = new QVBoxLayout();
  body->setContentsMargins(SIDE_MARGIN, 0, SIDE_MARGIN, 0);
  body->setSpacing(12);
  body->addWidget(title_label);
  body->addWidget(text_label);
  content_layout->insertLayout(0, body);
  content_layout->insertLayout(1, row);

  // The frame as high as its texts need, never beyond the host.
  constexpr int inner = FRAME_WIDTH - 2 * FRAME_PADDING - 2 * SIDE_MARGIN;
  auto height_of = [](QLabel* l) {
    // The wrap width is 520 - 2 * 10 - 2 * 20 = 460 pixels. The height of 100000 is far more than
    // 600 characters can take, so it never limits the result.
    return QFontMetrics(l->font()).boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, l->text()).height();
  };
  const QMargins m = content_layout->contentsMargins();
  const int wanted = 2 * FRAME_PADDING + m.top() + m.bottom() + height_of(title_label) + body->spacing() +
                     height_of(text_label) + content_layout->spacing() + FINGER_PX + 8;
  // A host 600 high allows a frame of 160 to 560. For a host 150 high the inner max() lifts the
  // upper bound from 110 to 160, since std::clamp needs its low bound not to exceed the high one.
  content_frame->setFixedSize(FRAME_WIDTH, std::clamp(wanted, 160, std::max(160, host_size.height() - 40)));
}

// Both getters return what is shown, so after any cut to MAX_TEXT_CHARS.
QString NoticeBox::title() const { return title_label->text(); }
QString NoticeBox::text() const { return text_label->text(); }

}  // namespace diag
