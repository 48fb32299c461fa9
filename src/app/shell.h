#pragma once
// The window shell: the frameless window with its form, the Connecting overlay,
// the router, the page controllers and the modules, built in the one start-up
// order. run_frontend and the tests construct the same Shell, so a test sees
// exactly the start-up the device runs.
//
// All of it runs on the GUI thread.
#include "app/app_wiring.h"
#include "app/router.h"
#include "common/device_paths.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace diag {

class LoadingWindow;
class MQTTBridge;
class Publisher;

// The bus as the shell sees it: run_frontend gives it the MQTT client, tests a
// recording publisher whose messages they hand to the router themselves.
class ShellBus {
 public:
  virtual ~ShellBus() = default;
  // Makes the client; commands go to the returned publisher. Nothing is
  // delivered yet, and the publisher lives as long as the shell.
  virtual Publisher& open() = 0;
  // What carries the services' messages to the GUI thread.
  virtual MQTTBridge& bridge() = 0;
  // Starts delivering; the router listens by then.
  virtual void start() = 0;
};

// Builds the form on `window`: 1024 x 600, frameless top-level window.
void setup_window(QWidget* window, Form& form);

class Shell {
 public:
  // The whole start-up, in order: the window and its form (shown), navigation
  // closed, the Connecting overlay on the Connecting page, the bus client with
  // the router listening, the page controllers and modules wired to the router,
  // the start-up synchronisation of the configuration, the sidebar and logo
  // button connected, the Home row selected, the window shown.
  Shell(const DevicePaths& paths, ShellBus& bus);
  // Deletes the Connecting overlay unless a page has already taken it down.
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  QWidget& window() { return window_; }
  Form& form() { return form_; }
  NavigationGate& gate() { return gate_; }
  Router& router() { return *router_; }
  Publisher& client() { return *client_; }
  // The Connecting overlay: made once, moved between pages by the router, never
  // destroyed while the shell runs.
  LoadingWindow* connecting_overlay() const { return connecting_.get(); }
  const Pages& pages() const { return pages_; }

 private:
  void close_navigation_at_start();
  void connect_bus(ShellBus& bus);
  void run_bootup();
  void connect_navigation();
  void select_home_row();

  const DevicePaths paths_;
  // Declared first so that it outlives the pages, which read its presence flag.
  std::unique_ptr<Router> router_;
  // The Home page's output states for the whole run; outlives the page.
  SensorStates sensor_states_;
  QWidget window_;
  Form form_;
  // The one writer of the form's navigation widgets and flag.
  NavigationGate gate_{form_};
  Publisher* client_ = nullptr;
  // Held here, whichever page it lies on, and gone before the window: the router
  // alone attaches, shows, hides and rewrites it.
  std::unique_ptr<LoadingWindow> connecting_;
  // The page controllers, the busy overlay and the update flow (the window owns
  // them).
  Pages pages_;
};

}  // namespace diag
