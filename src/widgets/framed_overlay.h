#pragma once
// The look of every panel laid over a page: a dimmed layer that covers the page
// and follows its size, a white rounded frame in its middle, and a "Close" button
// as the frame's last item. The document viewer is one; the Live trend panel and
// the Reports panel are others.
#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace diag {

// The frame's look and the Close button's look, shared by every such panel.
extern const QString FRAME_PANEL_STYLE;  // for a QFrame named "content_frame"
extern const QString CLOSE_BUTTON_STYLE;
// The same look with a pressed state, for the buttons our own features add.
extern const QString PRESSABLE_CLOSE_BUTTON_STYLE;

// "rgba(r, g, b, a)" as style sheets write it (a out of 255), or any colour name
// QColor knows; black at alpha 180 for anything else.
QColor parse_overlay_colour(const QString& text);

class FramedOverlay : public QWidget {
  Q_OBJECT
 public:
  // `size` is the overlay's own size until it is attached; the frame keeps
  // `frame_size` whatever the covered widget's size.
  FramedOverlay(QWidget* parent, QSize size, QSize frame_size, const QColor& dim);

  // Covers `widget` (its full size, following its resizes), rises above its other
  // children and shows itself. Nothing happens for nullptr.
  void attach_to(QWidget* widget);
  // Stops following the covered widget and leaves the widget tree (hidden, no
  // parent); the caller decides whether to delete.
  void detach();
  QWidget* covered_widget() const { return _parent_widget; }

  QFrame* content_frame = nullptr;
  QVBoxLayout* content_layout = nullptr;  // its last item is the Close button
  QPushButton* close_button = nullptr;
  QPointer<QWidget> _parent_widget;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  const QColor& dim_colour() const { return dim_; }

 private:
  QColor dim_;
};

}  // namespace diag
