#pragma once
// The page busy overlay: one overlay for the whole process, with a countdown, laid
// over the Settings or Information page while the device works.
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace diag {

struct Form;
class LoadingWindow;

// Shows the busy overlay on `page` with "{message} (s)" counting down; the
// navigation gate closes. The overlay hides itself after `timeout_ms`.
void S_show_loading(QWidget* page, Form& form, const QString& message = QStringLiteral("Saving settings..."),
                    int timeout_ms = 12000);
// Hides the overlay and gives the sidebar, the settings button and the page back,
// and also the page the overlay lay on when that is another one. `from_timer` is
// true only for the overlay's own auto-hide.
void S_hide_loading(QWidget* page, Form& form, bool from_timer = false);

// The module-wide state of the busy overlay (GUI thread only).
struct BusyOverlayState {
  QPointer<LoadingWindow> loading_overlay;  // the overlay on screen, at most one
  QTimer* _countdown_timer = nullptr;       // repeating, drives the countdown
  QTimer* _loading_timer = nullptr;         // single-shot, the pending auto-hide
  QString countdown_message;                // the message of the overlay that started the countdown
  int remaining = 0;                        // its remaining whole seconds
  int tick_ms = 1000;                       // countdown period
};
BusyOverlayState& busy_overlay_state();
// One countdown tick (what the 1000 ms timer runs): one second less on the overlay,
// or the countdown stops itself when no overlay is left or the count is over.
void _countdown_tick();
// Drops any overlay and timer and starts from a fresh state (tests).
void reset_busy_overlay();

}  // namespace diag
