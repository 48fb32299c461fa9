#pragma once
// Finger-sized rows for the lists we add: every row at least FINGER_PX high, the
// row under a finger drawn pressed until the finger lifts or starts to scroll,
// and the list scrolled by a finger like every other view.
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace diag {

class FingerRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static const QColor PRESSED_COLOUR;

  // Becomes `view`'s delegate and follows the presses on its viewport.
  explicit FingerRowDelegate(QAbstractItemView* view);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row drawn pressed (invalid when none).
  QModelIndex pressed() const { return pressed_; }
  // The finger went elsewhere (a drag): no row is pressed.
  void clear_pressed() { set_pressed(QModelIndex()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set_pressed(const QModelIndex& index);

  QAbstractItemView* view_;
  QPersistentModelIndex pressed_;
};

// A list of ours: FingerRowDelegate rows and finger scrolling on its viewport.
void make_finger_list(QAbstractItemView* view);

}  // namespace diag
