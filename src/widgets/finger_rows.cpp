#include "widgets/finger_rows.h"

#include "widgets/finger_scroll.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace diag {

const QColor FingerRowDelegate::PRESSED_COLOUR = QColor(0xb3, 0xe0, 0xe0);

FingerRowDelegate::FingerRowDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {
  view->setItemDelegate(this);
  view->viewport()->installEventFilter(this);
}

QSize FingerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), FINGER_PX));
  return size;
}

void FingerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (pressed_.isValid() && index == pressed_) painter->fillRect(option.rect, PRESSED_COLOUR);
  QStyledItemDelegate::paint(painter, option, index);
}

void FingerRowDelegate::set_pressed(const QModelIndex& index) {
  if (QModelIndex(pressed_) == index) return;
  const QModelIndex before = pressed_;
  pressed_ = index;
  if (before.isValid()) view_->update(before);
  if (index.isValid()) view_->update(index);
}

bool FingerRowDelegate::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) set_pressed(view_->indexAt(mouse->position().toPoint()));
      break;
    }
    // The scroller's stand-in release when it takes the finger is a release too.
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Hide: set_pressed(QModelIndex()); break;
    default: break;
  }
  return false;
}

void make_finger_list(QAbstractItemView* view) {
  new FingerRowDelegate(view);
  QScroller* scroller = grab_finger_scrolling(view->viewport());
  QObject::connect(scroller, &QScroller::stateChanged, view, [view](QScroller::State state) {
    if (!scroller_took_over(state)) return;
    // A drag is no tap: the row under the finger is not pressed any more.
    if (auto* rows = qobject_cast<FingerRowDelegate*>(view->itemDelegate())) rows->clear_pressed();
  });
}

}  // namespace diag
