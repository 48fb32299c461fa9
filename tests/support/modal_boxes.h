#pragma once
// The one way the tests answer message boxes. A box runs modally (its own event
// loop), so its answer has to come from a timer of that loop: while a ModalBoxes
// lives it looks for a box every few milliseconds, notes what the box shows and
// presses the button of the next queued answer; a box without one is closed as
// `otherwise` says.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace diag::test {

class ModalBoxes : public QObject {
 public:
  struct Box {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QStringList buttons;  // captions without mnemonics, in the box's order
    QString default_button;
    QMessageBox::StandardButtons standard_buttons;
    QWidget* parent = nullptr;
  };
  // What a box without a queued answer gets: OK pressed (a box without OK is
  // rejected then), or rejected (Escape).
  enum class Otherwise { Ok, Reject };

  explicit ModalBoxes(Otherwise otherwise = Otherwise::Reject);

  // The next box: the button with this caption (rejected when it has none) or this
  // standard button. `during` runs first, while the box is open and already noted.
  using During = std::function<void(QMessageBox&)>;
  void answer(const QString& caption, During during = {});
  void answer(QMessageBox::StandardButton button, During during = {});

  // Every box met, in order.
  std::vector<Box> seen;
  // Called for every box as it is noted (before its answer).
  std::function<void(const Box&)> on_box;

 private:
  struct Answer {
    QString caption;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    During during;
  };
  void poll();

  Otherwise otherwise_;
  std::deque<Answer> answers_;
  QTimer timer_;
};

}  // namespace diag::test
