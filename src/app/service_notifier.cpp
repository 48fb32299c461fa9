#include "app/service_notifier.h"

#include "common/log.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace diag {

ServiceNotifier::Settings ServiceNotifier::from_environment(const QProcessEnvironment& env, qint64 own_pid) {
  Settings settings;
  settings.socket = env.value(QStringLiteral("NOTIFY_SOCKET"));
  bool ok = false;
  const qulonglong usec = env.value(QStringLiteral("WATCHDOG_USEC")).toULongLong(&ok);
  const QString pid = env.value(QStringLiteral("WATCHDOG_PID"));
  const bool ours = pid.isEmpty() || pid.toLongLong() == own_pid;
  if (ok && usec > 0 && ours) settings.watchdog = std::chrono::microseconds(usec);
  return settings;
}

ServiceNotifier::ServiceNotifier(Settings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {
  pat_timer_.setTimerType(Qt::CoarseTimer);
  connect(&pat_timer_, &QTimer::timeout, this, [this] { send(QByteArrayLiteral("WATCHDOG=1")); });
  if (settings_.socket.isEmpty()) return;

  // "/path" names a socket in the file system, "@name" an abstract one (its
  // address starts with a NUL byte and is not NUL-terminated).
  const QByteArray name = settings_.socket.toLocal8Bit();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const bool abstract = name.startsWith('@');
  if ((!abstract && !name.startsWith('/')) || name.size() < 2 ||
      static_cast<std::size_t>(name.size()) > sizeof(addr.sun_path) - (abstract ? 0 : 1)) {
    log_line("[Main] ⚠️ Service manager socket not usable: " + name.toStdString());
    return;
  }
  std::memcpy(addr.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  if (abstract) addr.sun_path[0] = '\0';
  const std::size_t length =
      offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(name.size()) + (abstract ? 0 : 1);
  address_ = QByteArray(reinterpret_cast<const char*>(&addr), static_cast<qsizetype>(length));

  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    log_line(std::string("[Main] ⚠️ Cannot open a socket to the service manager: ") + std::strerror(errno));
}

ServiceNotifier::~ServiceNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

std::chrono::milliseconds ServiceNotifier::pat_interval() const {
  const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.watchdog / 2);
  return std::max(half, std::chrono::milliseconds(1));
}

void ServiceNotifier::watch(QWidget& window) {
  if (!active() || window_) return;
  window.winId();  // makes its QWindow if the widget has not been shown yet
  window_ = window.windowHandle();
  if (!window_) return;
  if (window_->isExposed()) {
    QTimer::singleShot(0, this, &ServiceNotifier::on_first_frame);
  } else {
    window_->installEventFilter(this);
  }
}

bool ServiceNotifier::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the expose before the window draws for it; the frame is
  // drawn and flushed when the event has been handled, so READY=1 goes out from
  // the event loop's next turn.
  if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
    window_->removeEventFilter(this);
    QTimer::singleShot(0, this, &ServiceNotifier::on_first_frame);
  }
  return QObject::eventFilter(watched, event);
}

void ServiceNotifier::on_first_frame() {
  if (ready_) return;
  ready_ = true;
  if (send(QByteArrayLiteral("READY=1"))) log_line("[Main] ✅ Window shown; service manager told it is ready");
  if (settings_.watchdog.count() > 0) {
    pat_timer_.start(pat_interval());
    send(QByteArrayLiteral("WATCHDOG=1"));
  }
  emit ready_sent();
}

bool ServiceNotifier::send(const QByteArray& message) {
  if (fd_ < 0) return false;
  // Never blocks the GUI thread: a manager that does not read its socket costs
  // one pat, not a stall.
  const ssize_t n =
      ::sendto(fd_, message.constData(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(address_.constData()), static_cast<socklen_t>(address_.size()));
  if (n == message.size()) {
    send_failing_ = false;
    return true;
  }
  // Logged once per run of failures, not at every pat.
  if (!send_failing_) {
    log_line("[Main] ⚠️ Cannot tell the service manager " + message.toStdString() + ": " +
             (n < 0 ? std::strerror(errno) : "short send"));
  }
  send_failing_ = true;
  return false;
}

}  // namespace diag
