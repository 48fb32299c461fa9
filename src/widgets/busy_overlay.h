#pragma once
// The page busy overlay: one per window, with a countdown, laid over the Settings
// or Information page while the device works. The window owns it; the Settings
// page and the update flow hold it by reference; the navigation gate closes while
// it shows.
#include "widgets/navigation_gate.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace diag {

struct Form;
class CountdownOverlay;
class LoadingWindow;

class BusyOverlay : public QObject {
  Q_OBJECT
 public:
  // Owned by `window`, the window of `form`.
  BusyOverlay(QWidget* window, Form& form, NavigationGate& gate);

  // Shows the busy overlay on `page` with "{message} (s)" counting down; the
  // navigation gate closes. The overlay hides itself after `timeout_ms`.
  void S_show_loading(QWidget* page, const QString& message = QStringLiteral("Saving settings..."),
                      int timeout_ms = 12000);
  // Hides the overlay and gives the sidebar, the settings button and the page back,
  // and also the page the overlay lay on when that is another one. `from_timer` is
  // true only for the overlay's own auto-hide.
  void S_hide_loading(QWidget* page, bool from_timer = false);

  // The overlay on screen, at most one.
  LoadingWindow* overlay() const;
  CountdownOverlay& countdown() { return *countdown_; }
  // Countdown period in milliseconds (tests shorten or lengthen it).
  int tick_ms = 1000;

 private:
  Form& form_;
  NavigationGate& gate_;
  CountdownOverlay* countdown_;
  QPointer<QWidget> page_;  // the page the auto-hide gives back
};

}  // namespace diag
