#pragma once
// The page busy overlay: one overlay for the whole process, with a countdown, laid
// over the Settings or Information page while the device works.
#include <QString>

class QWidget;

namespace diag {

struct Form;

// Shows the busy overlay on `page` with "{message} (s)" counting down; the
// navigation gate closes. The overlay hides itself after `timeout_ms`.
void S_show_loading(QWidget* page, Form& form, const QString& message = QStringLiteral("Saving settings..."),
                    int timeout_ms = 12000);
// Hides the overlay and gives the sidebar, the settings button and the page back.
// `from_timer` is true only for the overlay's own auto-hide.
void S_hide_loading(QWidget* page, Form& form, bool from_timer = false);

}  // namespace diag
