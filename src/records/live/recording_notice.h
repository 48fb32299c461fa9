#pragma once
// A short word to the user that needs no answer, such as "Recording saved: ...":
// a white rounded box in the panels' look near the bottom of the page the user is
// on, for 4 s. It is not modal and takes no taps (a tap goes to what lies
// beneath), and it never shows over a waiting overlay of the pages (the DTC
// wait, the busy overlay, Connecting, the document viewer): while one is up the
// text is not shown at all (the caller has logged it), and one that comes up
// meanwhile takes the box away.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QStackedWidget;

namespace diag {

class RecordingNotice : public QFrame {
  Q_OBJECT
 public:
  static constexpr int SHOW_MS = 4000;
  static constexpr int CHECK_MS = 200;

  // `stack` holds the pages; `overlay_up` says whether a waiting overlay is up.
  RecordingNotice(QStackedWidget* stack, std::function<bool()> overlay_up);

  // Shows `text` (plain text) on the current page; false when it cannot show.
  bool show_text(const QString& text);

  QLabel* text_label = nullptr;

 private:
  void check();

  QPointer<QStackedWidget> stack_;
  std::function<bool()> overlay_up_;
  QTimer hide_timer_;
  QTimer check_timer_;
};

}  // namespace diag
