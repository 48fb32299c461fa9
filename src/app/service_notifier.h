#pragma once
// Tells the service manager that started the front-end how it is doing: that
// its window has shown its first frame (READY=1), then, for as long as the GUI
// thread runs its event loop, that it is still alive (WATCHDOG=1). A GUI thread
// that hangs stops the pats, and the manager restarts the process.
//
// The messages are datagrams to the socket that the manager names in
// NOTIFY_SOCKET (a path, or "@name" for an abstract socket); the watchdog's
// period comes from WATCHDOG_USEC. These variables belong to the manager, not to
// the front-end: started any other way (the demo, the tests) it finds none and
// sends nothing.
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <chrono>

class QWidget;
class QWindow;

namespace diag {

class ServiceNotifier : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    // Empty: no manager listens, and the notifier does nothing.
    QString socket;
    // Zero: no watchdog.
    std::chrono::microseconds watchdog{0};
  };
  // What the manager set for this process. A watchdog meant for another process
  // (WATCHDOG_PID names a different one) is no watchdog of ours.
  static Settings from_environment(const QProcessEnvironment& env, qint64 own_pid);

  explicit ServiceNotifier(Settings settings, QObject* parent = nullptr);
  ~ServiceNotifier() override;
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // Sends READY=1 once `window` has been exposed and drawn for the first time,
  // then starts the watchdog's pats.
  void watch(QWidget& window);

  bool active() const { return fd_ >= 0; }
  // The pats' period: half the watchdog's, as the manager advises.
  std::chrono::milliseconds pat_interval() const;

 signals:
  // After READY=1 was sent (or its sending failed, which is logged).
  void ready_sent();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool send(const QByteArray& message);
  void on_first_frame();

  const Settings settings_;
  int fd_ = -1;
  QByteArray address_;  // a struct sockaddr_un, filled in up to its length
  QPointer<QWindow> window_;
  QTimer pat_timer_;
  bool ready_ = false;
  bool send_failing_ = false;
};

}  // namespace diag
