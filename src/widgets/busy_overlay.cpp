#include "widgets/busy_overlay.h"

#include "common/log.h"
#include "ui/form.h"
#include "widgets/loading.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace diag {
namespace {

BusyOverlayState g_state;

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Takes the overlay off its page and lets it go. Deleted later rather than at
// once: hiding may run from inside one of the overlay's own event deliveries.
void discard_overlay(LoadingWindow* overlay) {
  if (!overlay) return;
  overlay->hide_page();
  overlay->detach();
  overlay->deleteLater();
}

// A timer that may be the one whose timeout is being delivered right now.
void drop_timer(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  timer->deleteLater();
  timer = nullptr;
}

void set_sidebar_items_enabled(Form& form) {
  if (!form.listWidget) return;
  for (int i = 0; i < form.listWidget->count(); ++i) {
    QListWidgetItem* item = form.listWidget->item(i);
    item->setFlags(item->flags() | Qt::ItemIsEnabled);
  }
}

void close_navigation(Form& form) {
  close_sidebar(form);
  if (form.listWidget) form.listWidget->setEnabled(false);
  form.sidebar_enabled = false;
  if (form.btnSetting) {
    form.btnSetting->setEnabled(false);
    form.btnSetting->blockSignals(true);
    // Never restored: after the first busy wait the button takes no focus again.
    form.btnSetting->setFocusPolicy(Qt::NoFocus);
  }
}

void open_navigation(Form& form) {
  open_sidebar(form);
  if (form.listWidget) form.listWidget->setEnabled(true);
  if (form.btnSetting) {
    form.btnSetting->setEnabled(true);
    form.btnSetting->blockSignals(false);
  }
  form.sidebar_enabled = true;
}

QString countdown_text(const QString& message, int remaining) {
  return QStringLiteral("%1 (%2s)").arg(message).arg(remaining, 2, 10, QLatin1Char('0'));
}

}  // namespace

BusyOverlayState& busy_overlay_state() { return g_state; }

void _countdown_tick() {
  --g_state.remaining;
  LoadingWindow* current = g_state.loading_overlay.data();
  if (g_state.remaining >= 0 && current) {
    current->set_message(countdown_text(g_state.countdown_message, g_state.remaining));
    return;
  }
  drop_timer(g_state._countdown_timer);
}

void reset_busy_overlay() {
  if (g_state.loading_overlay) {
    g_state.loading_overlay->detach();
    delete g_state.loading_overlay.data();
  }
  g_state.loading_overlay = nullptr;
  delete g_state._countdown_timer;
  g_state._countdown_timer = nullptr;
  delete g_state._loading_timer;
  g_state._loading_timer = nullptr;
  g_state = BusyOverlayState{};
}

void S_show_loading(QWidget* page, Form& form, const QString& message, int timeout_ms) {
  close_navigation(form);
  QPointer<QWidget> page_ref(page);
  try {
    try {
      if (LoadingWindow* old = g_state.loading_overlay.data()) {
        g_state.loading_overlay = nullptr;
        discard_overlay(old);
      }
    } catch (const std::exception& e) {
      g_state.loading_overlay = nullptr;
      log_line(QStringLiteral("[SettingsPage] ⚠️ Cleanup of old loader failed: %1").arg(error_text(e)));
    }
    drop_timer(g_state._countdown_timer);
    // The earlier overlay's auto-hide goes with it, so it can never hide this one.
    drop_timer(g_state._loading_timer);

    auto* overlay = new LoadingWindow(nullptr, 881, 600, QStringLiteral("rgba(26, 95, 199, 0)"));
    g_state.loading_overlay = overlay;
    overlay->attach_to(page);
    overlay->set_message(message + QStringLiteral(" (s)"));

    // One more show a moment later, of whichever overlay is current by then.
    QTimer::singleShot(100, QCoreApplication::instance(), [] {
      // Only where it is attached: a detached overlay would open as a window of its own.
      LoadingWindow* current = g_state.loading_overlay.data();
      if (current && current->attached_to()) current->show_page();
    });

    if (page_ref) {
      page_ref->setEnabled(false);
    } else {
      log_line("[SettingsPage] ⚠️ Page invalid (possibly deleted).");
    }
    log_line(QStringLiteral("[SettingsPage] 🔄 Loading started: '%1'").arg(message));

    // The count belongs to this overlay; a hide does not stop it, the first tick
    // that finds no overlay does.
    g_state.countdown_message = message;
    g_state.remaining = timeout_ms / 1000;
    // Both timers are precise: a coarse one may be 5 % off, so a 90 s wait could
    // end seconds early and the count never reach "(00s)".
    auto* countdown = new QTimer();
    countdown->setTimerType(Qt::PreciseTimer);
    countdown->setInterval(g_state.tick_ms);
    QObject::connect(countdown, &QTimer::timeout, countdown, &_countdown_tick);
    g_state._countdown_timer = countdown;
    // Its ticks only rewrite the overlay's own text: the spinner and the text may
    // keep their pictures of the page beneath.
    overlay->keep_backdrop_on_events_of(countdown);
    countdown->start();

    auto* auto_hide = new QTimer();
    auto_hide->setSingleShot(true);
    auto_hide->setTimerType(Qt::PreciseTimer);
    auto_hide->setInterval(timeout_ms);
    QObject::connect(auto_hide, &QTimer::timeout, auto_hide, [page_ref, &form] {
      S_hide_loading(page_ref.data(), form, true);
    });
    g_state._loading_timer = auto_hide;
    auto_hide->start();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[SettingsPage] ❌ Failed to start loading: %1").arg(error_text(e)));
    // Without a pending auto-hide nothing would ever open the gate again: give the
    // navigation and the page back rather than leave the user locked on the page.
    if (!g_state._loading_timer) {
      open_navigation(form);
      if (page_ref) page_ref->setEnabled(true);
    }
  }
}

void S_hide_loading(QWidget* page, Form& form, bool from_timer) {
  log_line("HIDE LOADING ====>");
  open_navigation(form);
  QPointer<QWidget> page_ref(page);
  // The overlay may lie on another page than the caller's (a late "SAVSUC" during
  // the update check): that page was disabled for it and is given back as well.
  QPointer<QWidget> covered;
  try {
    drop_timer(g_state._loading_timer);
    if (LoadingWindow* overlay = g_state.loading_overlay.data()) {
      covered = overlay->attached_to();
      g_state.loading_overlay = nullptr;
      try {
        discard_overlay(overlay);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[SettingsPage] ⚠️ Error hiding loader: %1").arg(error_text(e)));
        overlay->deleteLater();
      }
    }
    if (page_ref) {
      page_ref->setEnabled(true);
    } else {
      log_line("[SettingsPage] ⚠️ Page already deleted or not active.");
    }
    if (covered) covered->setEnabled(true);
    set_sidebar_items_enabled(form);
    log_line(from_timer ? "[SettingsPage] ⏱ Auto-hidden after timeout."
                        : "[SettingsPage] ✅ Loading animation stopped manually.");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[SettingsPage] ❌ Failed to hide loading: %1").arg(error_text(e)));
    if (LoadingWindow* overlay = g_state.loading_overlay.data()) overlay->deleteLater();
    g_state.loading_overlay = nullptr;
    try {
      if (page_ref) page_ref->setEnabled(true);
      if (covered) covered->setEnabled(true);
    } catch (...) {
    }
  }
}

}  // namespace diag
