/*
 * Answers modal message boxes from a 5 ms timer, which keeps firing inside a box's own event loop.
 * Each poll handles at most one new box: it records the contents, calls on_box, takes the next
 * queued answer and clicks or rejects. Answers are used strictly in the order queued, one per box.
 */
#include "support/modal_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace diag::test {
namespace {
// Drops the mnemonic marks, so "&Yes" is matched as "Yes".
QString caption(const QAbstractButton* b) { return b ? b->text().remove('&') : QString(); }
}  // namespace

ModalBoxes::ModalBoxes(Otherwise otherwise) : otherwise_(otherwise) {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  timer_.start();
}

void ModalBoxes::answer(const QString& caption, During during) {
  // NoButton marks an answer that poll() has to look up by caption.
  answers_.push_back({caption, QMessageBox::NoButton, std::move(during)});
}

void ModalBoxes::answer(QMessageBox::StandardButton button, During during) {
  answers_.push_back({{}, button, std::move(during)});
}

void ModalBoxes::poll() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Marked on the box itself: a later box may reuse the address of an earlier one.
    if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
    // Set before any callback runs: on_box or `during` may spin the event loop and re-enter
    // poll(), which must then skip this box.
    box->setProperty("answered", true);
    Box b{box->windowTitle(),     box->icon(),        box->text(), {}, caption(box->defaultButton()),
          box->standardButtons(), box->parentWidget()};
    for (QAbstractButton* button : box->buttons()) b.buttons << caption(button);
    seen.push_back(b);
    if (on_box) on_box(b);

    QAbstractButton* target = nullptr;
    if (!answers_.empty()) {
      // Taken off the queue before `during` runs, so a second box opened meanwhile gets the
      // following answer.
      Answer a = std::move(answers_.front());
      answers_.pop_front();
      if (a.during) a.during(*box);
      if (a.button != QMessageBox::NoButton) {
        target = box->button(a.button);
      } else {
        for (QAbstractButton* button : box->buttons())
          if (caption(button) == a.caption) target = button;
      }
    } else if (otherwise_ == Otherwise::Ok) {
      target = box->button(QMessageBox::Ok);
    }
    // A target is null when the box lacks the wanted button; rejecting it still ends its event
    // loop, so the test does not hang.
    if (target)
      target->click();
    else
      box->reject();
    // The click may have destroyed widgets in the list being walked, so other boxes wait for the
    // next tick.
    return;
  }
}

}  // namespace diag::test
