#include "app/frontend.h"

#include "app/service_notifier.h"
#include "app/shell.h"
#include "bus/mqtt.h"
#include "common/log.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <string>
#include <utility>

namespace diag {
namespace {

// SIGTERM / SIGINT: the handler only writes a byte; the event loop reads it and
// quits, so the ordinary shutdown (bus disconnect included) runs on the GUI thread.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_pipe[0], &byte, 1);
}

void install_stop_signals(QApplication& app) {
  if (stop_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stop_pipe) != 0) {
    log_line("[Main] ⚠️ Cannot watch for stop signals");
    return;
  }
  auto* notifier = new QSocketNotifier(stop_pipe[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(stop_pipe[1], &byte, 1);
    notifier->setEnabled(false);
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The MQTT client, made when the shell opens the bus (after the Connecting
// overlay shows), with its own bridge delivering its messages.
class MqttBus : public ShellBus {
 public:
  MqttBus(std::string host, int port) : host_(std::move(host)), port_(port) {}

  Publisher& open() override { return open_client().client(); }
  MQTTBridge& bridge() override { return open_client().bridge(); }
  void start() override {
    if (thread_) thread_->start();
  }
  void shutdown() {
    if (thread_) thread_->shutdown();
  }

 private:
  MQTTClientThread& open_client() {
    if (!thread_) thread_ = std::make_unique<MQTTClientThread>(host_, port_);
    return *thread_;
  }

  const std::string host_;
  const int port_;
  std::unique_ptr<MQTTClientThread> thread_;
};

}  // namespace

int run_frontend(QApplication& app, const DevicePaths& paths, const std::string& host, int port) {
  // Qt's warnings join the front-end's own lines in the journal for the run.
  const QtMessageRoute qt_messages;
  install_stop_signals(app);
  mqtt_lib_init();

  MqttBus bus(host, port);
  Shell shell(paths, bus);
  // Readiness and the watchdog for systemd, when it started the process.
  ServiceNotifier notifier(
      ServiceNotifier::from_environment(QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationPid()));
  notifier.watch(shell.window());

  const int rc = app.exec();
  bus.shutdown();
  return rc;
}

}  // namespace diag
