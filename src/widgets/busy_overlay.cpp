#include "widgets/busy_overlay.h"

#include "common/log.h"
#include "ui/form.h"
#include "widgets/countdown_overlay.h"
#include "widgets/loading.h"

#include <QStackedWidget>
#include <QTimer>

#include <exception>

namespace diag {
namespace {

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

BusyOverlay::BusyOverlay(QWidget* window, Form& form, NavigationGate& gate)
    : QObject(window), form_(form), gate_(gate), countdown_(new CountdownOverlay(this)) {
  connect(countdown_, &CountdownOverlay::expired, this, [this] { S_hide_loading(page_.data(), true); });
}

LoadingWindow* BusyOverlay::overlay() const { return countdown_->overlay(); }

void BusyOverlay::S_show_loading(QWidget* page, const QString& message, int timeout_ms) {
  gate_.close(NavigationGate::Variant::BusyWait);
  QPointer<QWidget> page_ref(page);
  try {
    // The count belongs to this overlay; a hide does not stop it, the first tick
    // that finds no overlay does. Its ticks only rewrite the overlay's own text:
    // the spinner and the text may keep their pictures of the page beneath.
    countdown_->hide();
    page_ = page;
    countdown_->start(page, message, timeout_ms / 1000, tick_ms, timeout_ms, true);

    // One more show a moment later, of whichever overlay is current by then.
    QTimer::singleShot(100, this, [this] {
      // Only where it is attached: a detached overlay would open as a window of its own.
      LoadingWindow* current = overlay();
      if (current && current->attached_to()) current->show_page();
    });

    if (page_ref) {
      page_ref->setEnabled(false);
    } else {
      log_line("[SettingsPage] ⚠️ Page invalid (possibly deleted).");
    }
    log_line(QStringLiteral("[SettingsPage] 🔄 Loading started: '%1'").arg(message));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[SettingsPage] ❌ Failed to start loading: %1").arg(error_text(e)));
    // Without a pending auto-hide nothing would ever open the gate again: give the
    // navigation and the page back rather than leave the user locked on the page.
    if (!countdown_->expiry_timer().isActive()) {
      gate_.open(NavigationGate::Variant::BusyWait);
      if (page_ref) page_ref->setEnabled(true);
    }
  }
}

void BusyOverlay::S_hide_loading(QWidget* page, bool from_timer) {
  log_line("HIDE LOADING ====>");
  gate_.open(NavigationGate::Variant::BusyWait);
  QPointer<QWidget> page_ref(page);
  // The overlay may lie on another page than the caller's (a late "SAVSUC" during
  // the update check): that page was disabled for it and is given back as well.
  QPointer<QWidget> covered;
  try {
    if (LoadingWindow* current = overlay()) covered = current->attached_to();
    countdown_->hide();
    if (page_ref) {
      page_ref->setEnabled(true);
    } else {
      log_line("[SettingsPage] ⚠️ Page already deleted or not active.");
    }
    if (covered) covered->setEnabled(true);
    log_line(from_timer ? "[SettingsPage] ⏱ Auto-hidden after timeout."
                        : "[SettingsPage] ✅ Loading animation stopped manually.");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[SettingsPage] ❌ Failed to hide loading: %1").arg(error_text(e)));
    if (LoadingWindow* current = overlay()) current->deleteLater();
    if (page_ref) page_ref->setEnabled(true);
    if (covered) covered->setEnabled(true);
  }
}

}  // namespace diag
