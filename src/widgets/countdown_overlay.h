#pragma once
// A waiting overlay that counts down: "{text} (s)" at first, then "{text} (NNs)"
// once a second, and an `expired` signal when the wait is over. The DTC page and
// the busy overlay both wait this way.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace diag {

class LoadingWindow;

class CountdownOverlay : public QObject {
  Q_OBJECT
 public:
  explicit CountdownOverlay(QObject* parent = nullptr);
  // Takes the overlay off its page and deletes it.
  ~CountdownOverlay() override;

  // Lays a new overlay over `page` (an earlier one goes) showing "{text} (s)",
  // counts down from `seconds` once every `tick_ms` and emits `expired` after
  // `expire_ms`. With `quiet_ticks` the spinner and the text keep their pictures
  // of the page beneath across the countdown's ticks, which change only the text.
  void start(QWidget* page, const QString& text, int seconds, int tick_ms, int expire_ms, bool quiet_ticks);
  // Takes the overlay away and cancels the pending expiry. The countdown stops
  // itself at its next tick, which finds no overlay.
  void hide();
  // As hide, and the countdown stops now.
  void stop();
  // One countdown tick: one second less on the overlay, or the countdown stops
  // when no overlay is left or the count is over.
  void tick();

  LoadingWindow* overlay() const;
  const QString& text() const { return text_; }
  int remaining() const { return remaining_; }
  void set_remaining(int seconds) { remaining_ = seconds; }
  // Both precise: a coarse timer may be 5 % off, so a 90 s wait could end
  // seconds early and the count never reach "(00s)".
  QTimer& countdown_timer() { return countdown_; }
  QTimer& expiry_timer() { return expiry_; }

  // "{text} ({n}s)", n in two digits at least.
  static QString countdown_text(const QString& text, int remaining);

 signals:
  void expired();

 private:
  void discard_overlay();

  QTimer countdown_;
  QTimer expiry_;
  QPointer<LoadingWindow> overlay_;
  QString text_;
  int remaining_ = 0;
};

}  // namespace diag
