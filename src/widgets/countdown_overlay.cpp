#include "widgets/countdown_overlay.h"

#include "widgets/loading.h"

namespace diag {

CountdownOverlay::CountdownOverlay(QObject* parent) : QObject(parent), countdown_(this), expiry_(this) {
  countdown_.setTimerType(Qt::PreciseTimer);
  expiry_.setTimerType(Qt::PreciseTimer);
  expiry_.setSingleShot(true);
  connect(&countdown_, &QTimer::timeout, this, &CountdownOverlay::tick);
  connect(&expiry_, &QTimer::timeout, this, &CountdownOverlay::expired);
}

CountdownOverlay::~CountdownOverlay() {
  if (overlay_) {
    overlay_->detach();
    delete overlay_.data();
  }
}

LoadingWindow* CountdownOverlay::overlay() const { return overlay_.data(); }

QString CountdownOverlay::countdown_text(const QString& text, int remaining) {
  return QStringLiteral("%1 (%2s)").arg(text).arg(remaining, 2, 10, QLatin1Char('0'));
}

// Deleted later rather than at once: this may run from inside one of the
// overlay's own event deliveries.
void CountdownOverlay::discard_overlay() {
  LoadingWindow* old = overlay_.data();
  overlay_ = nullptr;
  if (!old) return;
  old->hide_page();
  old->detach();
  old->deleteLater();
}

void CountdownOverlay::start(QWidget* page, const QString& text, int seconds, int tick_ms, int expire_ms,
                             bool quiet_ticks) {
  discard_overlay();
  // The earlier wait's expiry goes with its overlay, so it can never end this one.
  countdown_.stop();
  expiry_.stop();

  LoadingWindow* overlay = make_page_overlay().release();  // its page owns it from here
  overlay_ = overlay;
  overlay->attach_to(page);
  overlay->set_message(text + QStringLiteral(" (s)"));
  if (quiet_ticks) overlay->keep_backdrop_on_events_of(&countdown_);

  text_ = text;
  remaining_ = seconds;
  countdown_.setInterval(tick_ms);
  countdown_.start();
  expiry_.setInterval(expire_ms);
  expiry_.start();
}

void CountdownOverlay::hide() {
  expiry_.stop();
  discard_overlay();
}

void CountdownOverlay::stop() {
  countdown_.stop();
  hide();
}

void CountdownOverlay::tick() {
  --remaining_;
  if (remaining_ >= 0 && overlay_) {
    overlay_->set_message(countdown_text(text_, remaining_));
    return;
  }
  countdown_.stop();
}

}  // namespace diag
