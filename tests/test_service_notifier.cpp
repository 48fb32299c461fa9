// Readiness and watchdog messages to the service manager, read from a real
// AF_UNIX datagram socket bound where NOTIFY_SOCKET would name it.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "app/service_notifier.h"
#include "support/test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

using namespace diag;
using namespace std::chrono_literals;

namespace {

// The manager's end: a bound datagram socket; "@name" binds an abstract one.
class ManagerSocket {
 public:
  // Binds the receiving end under the given name. Failure of either the socket or the bind shows
  // as bound() being false, which the test checks before going on.
  explicit ManagerSocket(const QByteArray& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const bool abstract = name.startsWith('@');
    if (abstract) addr.sun_path[0] = '\0';
    // A path is counted with its terminating zero, an abstract name without it, because there the
    // length delimits the name and an extra zero would belong to it. "@sd" counts three bytes, the
    // first replaced by zero, while "/a/b" counts five.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
  }
  ~ManagerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  // Every datagram that has arrived, in order, pumping the event loop while
  // waiting up to `ms` for the first one.
  QStringList take(int ms = 0) {
    // Drains the queue with polls that do not block. After a datagram the loop starts over, so it
    // returns once the queue is empty and something was received, or when the time is up. With 0
    // ms it collects what is already waiting.
    QStringList got;
    QDeadlineTimer deadline(ms);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) {
        char buf[256];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n >= 0) got << QString::fromLatin1(buf, int(n));
        continue;
      }
      if (!got.isEmpty() || deadline.hasExpired()) return got;
      // The notifier runs on this same thread, so without pumping events its timer and the
      // window's first frame would not happen while waiting.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QTest::qSleep(5);
    }
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Counts its paints, so a test can tell whether READY=1 came after a frame.
class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

class TestServiceNotifier : public QObject {
  Q_OBJECT

 private slots:
  void settings_from_environment_data();
  void settings_from_environment();
  void ready_after_the_first_frame_then_watchdog_data();
  void ready_after_the_first_frame_then_watchdog();
  void nothing_without_a_manager();
  void unusable_socket_names_are_logged_data();
  void unusable_socket_names_are_logged();
  void a_manager_gone_costs_a_log_line_not_a_crash();
};

void TestServiceNotifier::settings_from_environment_data() {
  QTest::addColumn<QStringList>("vars");
  QTest::addColumn<QString>("socket");
  QTest::addColumn<qint64>("watchdog_us");
  QTest::newRow("none") << QStringList{} << QString() << qint64(0);
  QTest::newRow("socket, no watchdog") << QStringList{"NOTIFY_SOCKET=/run/systemd/notify"} << "/run/systemd/notify"
                                       << qint64(0);
  // 4242 is the process id the test passes in, so this watchdog is meant for it. The later row
  // with id 17 expects the same setting to be ignored.
  QTest::newRow("watchdog for us") << QStringList{"NOTIFY_SOCKET=@sd", "WATCHDOG_USEC=10000000", "WATCHDOG_PID=4242"}
                                   << "@sd" << qint64(10'000'000);
  QTest::newRow("watchdog, no pid") << QStringList{"NOTIFY_SOCKET=@sd", "WATCHDOG_USEC=4000000"} << "@sd"
                                    << qint64(4'000'000);
  QTest::newRow("watchdog for another process")
      << QStringList{"NOTIFY_SOCKET=@sd", "WATCHDOG_USEC=10000000", "WATCHDOG_PID=17"} << "@sd" << qint64(0);
  // Text that is no number switches the watchdog off but leaves the socket usable, as does a value
  // of zero.
  QTest::newRow("watchdog not a number") << QStringList{"NOTIFY_SOCKET=@sd", "WATCHDOG_USEC=ten"} << "@sd" << qint64(0);
  QTest::newRow("watchdog zero") << QStringList{"NOTIFY_SOCKET=@sd", "WATCHDOG_USEC=0"} << "@sd" << qint64(0);
}

void TestServiceNotifier::settings_from_environment() {
  QFETCH(QStringList, vars);
  QFETCH(QString, socket);
  QFETCH(qint64, watchdog_us);
  QProcessEnvironment env;
  // Splits at the first equals sign; the value keeps further ones.
  for (const QString& v : vars) env.insert(v.section('=', 0, 0), v.section('=', 1));
  // The process id is an argument, so the comparison does not depend on the id the test happens to
  // run under.
  const auto settings = ServiceNotifier::from_environment(env, 4242);
  QCOMPARE(settings.socket, socket);
  QCOMPARE(qint64(settings.watchdog.count()), watchdog_us);
}

void TestServiceNotifier::ready_after_the_first_frame_then_watchdog_data() {
  QTest::addColumn<bool>("abstract");
  QTest::newRow("path") << false;
  QTest::newRow("abstract @name") << true;
}

void TestServiceNotifier::ready_after_the_first_frame_then_watchdog() {
  QFETCH(bool, abstract);
  QTemporaryDir dir;
  // Abstract names have no directory to keep them apart, so the process id in the name separates
  // test runs going on at the same time.
  const QByteArray name =
      abstract ? QByteArray("@diag-notify-test-") + QByteArray::number(QCoreApplication::applicationPid())
               : (dir.path() + "/notify").toLocal8Bit();
  // The manager's socket has to exist before the notifier sends, since a datagram sent to a name
  // nobody has bound is lost.
  ManagerSocket manager(name);
  QVERIFY(manager.bound());

  ServiceNotifier notifier({QString::fromLocal8Bit(name), 200ms});
  QVERIFY(notifier.active());
  // Pats go out at half the watchdog time, 100 ms for 200 ms, which leaves room for one that comes
  // late.
  QCOMPARE(notifier.pat_interval(), 100ms);
  PaintCounter window;
  window.resize(200, 100);
  notifier.watch(window);
  QSignalSpy ready(&notifier, &ServiceNotifier::ready_sent);
  // Nothing while the window has not been shown.
  QCOMPARE(manager.take(100), QStringList());

  window.show();
  // The first batch may hold pats behind READY=1, so just its first element is compared here and
  // the rest is counted with the pats below.
  QStringList got = manager.take(5000);
  QVERIFY(!got.isEmpty());
  QCOMPARE(got.first(), QStringLiteral("READY=1"));
  QCOMPARE(ready.count(), 1);
  QVERIFY2(window.paints > 0, "READY=1 before the window's first frame");

  // Then the pats, from the GUI thread's timer, and no second READY=1 (a
  // window hidden and shown again is no new start-up).
  window.hide();
  window.show();
  QStringList pats = got.mid(1);
  QDeadlineTimer deadline(5000);
  while (pats.size() < 3 && !deadline.hasExpired()) pats += manager.take(500);
  QVERIFY2(pats.size() >= 3, qPrintable(pats.join(',')));
  // Equal sizes mean that what followed the first message consists of pats, with no second READY=1
  // among them.
  QCOMPARE(pats.filter("WATCHDOG=1").size(), pats.size());
  QCOMPARE(ready.count(), 1);
}

void TestServiceNotifier::nothing_without_a_manager() {
  const auto settings = ServiceNotifier::from_environment(QProcessEnvironment(), 1);
  ServiceNotifier notifier(settings);
  QVERIFY(!notifier.active());
  QSignalSpy ready(&notifier, &ServiceNotifier::ready_sent);
  QWidget window;
  notifier.watch(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Gives a late signal time to arrive before its absence is checked.
  test::pump(100);
  QCOMPARE(ready.count(), 0);
}

void TestServiceNotifier::unusable_socket_names_are_logged_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("relative path") << "run/notify";
  QTest::newRow("vsock, not a unix socket") << "vsock:2:1234";
  QTest::newRow("bare @") << "@";
  // 201 characters exceed what the path field of a Unix socket address can hold.
  QTest::newRow("too long") << "/" + QString(200, 'x');
}

void TestServiceNotifier::unusable_socket_names_are_logged() {
  QFETCH(QString, name);
  test::LogCapture log;
  // The name is judged in the constructor: the notifier is inactive and the log line written
  // before a window is watched.
  ServiceNotifier notifier({name, 1s});
  QVERIFY(!notifier.active());
  QVERIFY(log.any_contains("Service manager socket not usable"));
}

void TestServiceNotifier::a_manager_gone_costs_a_log_line_not_a_crash() {
  QTemporaryDir dir;
  test::LogCapture log;
  // The directory exists but no socket is bound in it. The name is well formed, so the failure
  // comes on sending and not in the constructor.
  ServiceNotifier notifier({dir.path() + "/nobody-listens", 20ms});
  QSignalSpy ready(&notifier, &ServiceNotifier::ready_sent);
  QWidget window;
  notifier.watch(window);
  window.show();
  // ready_sent is emitted even though nobody received the message.
  QVERIFY(ready.wait(5000));
  test::pump(200);  // about ten failed pats
  const QStringList failures = log.lines().filter("Cannot tell the service manager");
  // Repeated failures are logged once, so a missing manager does not fill the log.
  QCOMPARE(failures.size(), 1);
}

QTEST_MAIN(TestServiceNotifier)
#include "test_service_notifier.moc"
