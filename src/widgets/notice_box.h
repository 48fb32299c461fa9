#pragma once
// The box our own features show ("Recording stopped", "Report saved", ...): the
// panels' framed look (a dimmed layer over the host, a white rounded frame) with
// the title drawn inside the frame, since a frameless kiosk draws no title bar,
// the text, and a row of finger-sized buttons. It is not modal: the event loop,
// and with it the live stream, goes on while it shows. A tap on a button emits
// answered() and the box goes.
#include "widgets/framed_overlay.h"

#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QPushButton;

namespace diag {

class NoticeBox : public FramedOverlay {
  Q_OBJECT
 public:
  static constexpr int FRAME_WIDTH = 520;
  // Texts longer than this are cut: a reason may carry a path from outside.
  static constexpr qsizetype MAX_TEXT_CHARS = 600;

  // A box over the whole of `host` (a window, a page or a panel), shown at once.
  // `buttons` are captions from left to right; one "OK" when empty.
  static NoticeBox* show_over(QWidget* host, const QString& title, const QString& text,
                              const QStringList& buttons = {});

  NoticeBox(const QString& title, const QString& text, const QStringList& buttons, QSize host_size);

  QString title() const;
  QString text() const;

  QLabel* title_label = nullptr;
  QLabel* text_label = nullptr;
  std::vector<QPushButton*> buttons;

 signals:
  // The button tapped, by its place in the captions; the box then closes itself.
  void answered(int index);
};

}  // namespace diag
