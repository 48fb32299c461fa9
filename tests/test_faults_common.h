#pragma once
// Shared pieces of the end-to-end fault tests (tests/test_faults_*.cpp).
//
// A fault test executable can start itself again as a child process that runs the
// front-end exactly as main does (run_frontend), only on a temporary device root
// and a private broker, so that a test can feed it faults, kill it and read its
// log without touching the device paths or port 1883.
#include "app/frontend.h"
#include "bus/messages.h"
#include "common/device_paths.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstring>
#include <memory>

namespace diag::faults {

inline constexpr const char* FRONTEND_CHILD = "--frontend-child";  // <root> <port>

// The child's main: argv = {exe, FRONTEND_CHILD, root, port}.
inline int run_frontend_child(int argc, char** argv) {
  if (argc < 4) return 2;
  QApplication app(argc, argv);
  return run_frontend(app, diag::test::device_paths_under(QString::fromLocal8Bit(argv[2])), "127.0.0.1",
                      std::atoi(argv[3]));
}

inline bool is_child(int argc, char** argv, const char* mode) { return argc >= 2 && std::strcmp(argv[1], mode) == 0; }

// The demo's sample files, the front-end's usual start.
inline QByteArray sample_file(const QString& name) {
  QFile f(QStringLiteral(SAMPLE_CONFIG_DIR "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void install_samples(const test::TempDevice& dev) {
  dev.write("configs/config.json", sample_file("config.json"));
  dev.write("configs/ecu_info.json", sample_file("ecu_info.json"));
  dev.write("configs/version.json", sample_file("version.json"));
  dev.write("configs/log.json", R"({"usr": "technician", "pss": "fault-test"})");
}

// The children run offscreen like the tests (also when a test is started by hand).
inline QProcessEnvironment child_environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// The front-end's window in a child that runs it: the top-level widget holding the
// sidebar list; nullptr until the shell has made it.
inline QWidget* frontend_window() {
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->findChild<QListWidget*>(QStringLiteral("listWidget"))) window = w;
  return window;
}

// Starts this test binary again as its `mode` child with `args`: offscreen, its
// errors forwarded, its standard output left for read_until().
inline void start_child(QProcess& child, const char* mode, const QStringList& args) {
  child.setProcessEnvironment(child_environment());
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(mode)} + args);
}

// Reads a child's output until it holds `marker` (an empty one: until the child
// ends), the child ends or `ms` pass; everything it read.
inline QByteArray read_until(QProcess& child, const QByteArray& marker, int ms) {
  QByteArray out;
  QDeadlineTimer deadline(ms);
  while ((marker.isEmpty() || !out.contains(marker)) && child.state() == QProcess::Running && !deadline.hasExpired()) {
    child.waitForReadyRead(50);
    out += child.readAllStandardOutput();
  }
  return out;
}

// The front-end as a child process; its standard output is collected. `mode` is
// the child's switch: the plain front-end, or a test's own child that drives it.
class Frontend {
 public:
  Frontend(const QString& root, int port, const char* mode = FRONTEND_CHILD) {
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.setProcessEnvironment(child_environment());
    proc_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), root, QString::number(port)});
  }
  ~Frontend() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(5000);
    }
  }
  bool started() { return proc_.waitForStarted(5000); }
  bool running() const { return proc_.state() == QProcess::Running; }
  // Everything the child has written so far.
  const QByteArray& output() {
    collect();
    return out_;
  }
  // Waits (pumping) until the output from offset `from` on holds `text`; false at
  // the deadline or when the child has ended without it.
  bool wait_for_output(const QByteArray& text, int ms = 10000, qsizetype from = 0) {
    QDeadlineTimer deadline(ms);
    while (true) {
      collect();
      if (out_.indexOf(text, from) >= 0) return true;
      if (deadline.hasExpired() || proc_.state() == QProcess::NotRunning) return false;
      proc_.waitForReadyRead(20);
      QCoreApplication::processEvents();
    }
  }
  qint64 pid() const { return proc_.processId(); }
  bool wait_finished(int ms) {
    QDeadlineTimer deadline(ms);
    while (proc_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      proc_.waitForFinished(10);
      collect();
    }
    collect();
    return proc_.state() == QProcess::NotRunning;
  }
  QProcess::ExitStatus exit_status() const { return proc_.exitStatus(); }
  int exit_code() const { return proc_.exitCode(); }
  QProcess& process() { return proc_; }

 private:
  void collect() {
    out_ += proc_.readAllStandardOutput();
    proc_.readAllStandardError();
  }
  QProcess proc_;
  QByteArray out_;
};

// The front-end is connected and listening: the retained start command follows
// its subscriptions.
inline bool wait_connected(test::BusProbe& probe, int ms = 10000) {
  return probe.wait_for_payload(msg::start_command(), ms, msg::TOPIC_APP_CMD);
}

}  // namespace diag::faults
