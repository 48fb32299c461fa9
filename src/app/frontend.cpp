#include "app/frontend.h"

#include "app/app_wiring.h"
#include "app/shell.h"
#include "bus/mqtt.h"
#include "common/log.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <exception>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

int run_frontend(QApplication& app, const DevicePaths& paths, const std::string& host, int port) {
  // Qt's warnings join the front-end's own lines in the journal for the run.
  const QtMessageRoute qt_messages;
  install_stop_signals(app);
  // Large short-lived buffers (the full-size images decoded once while the form
  // is built) go back to the system when freed. By default the allocator raises
  // its mapping threshold after the first such free and keeps the later ones in
  // its heap, where they stay resident for the whole run.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mqtt_lib_init();

  // The window and its form.
  QWidget window;
  Form form;
  setup_window(&window, form);
  window.show();

  NavigationGate gate(form);
  ShellState state;
  state.window = &window;
  state.form = &form;
  state.gate = &gate;

  // Navigation stays closed until the diagnostic service first reports.
  close_navigation_at_start(gate);
  create_connecting_overlay(state);

  // The bus client; both handlers listen before its thread can deliver anything.
  MQTTClientThread bus(host, port);
  state.client = &bus.client();
  QObject::connect(&mqtt_bridge(), &MQTTBridge::ota_received, &window, [&state](const BusMessage& message) {
    if (state.hooks.on_ota) state.hooks.on_ota(message);
  });
  QObject::connect(&mqtt_bridge(), &MQTTBridge::message_received, &window,
                   [&state](const BusMessage& message) { on_first_mqtt(state, message); });
  bus.start();

  // Page controllers and the other modules.
  state.hooks = make_hooks(&window, form, gate, bus.client(), paths);

  // Start-up synchronisation of the configuration; the shell runs on without it.
  try {
    if (state.hooks.onbootup) state.hooks.onbootup();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in onbootup: %1").arg(QString::fromUtf8(e.what())));
  }

  state.main_loading_closed = false;
  connect_navigation(state);
  select_home_row(state);
  window.show();

  const int rc = app.exec();
  bus.shutdown();
  return rc;
}

}  // namespace diag
