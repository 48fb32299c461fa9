#pragma once
// The window shell: the frameless window, the Connecting overlay, the ECU
// indicator, sidebar and logo-button navigation, and the router that every
// message of the diagnostic service passes.
//
// All of it runs on the GUI thread. The shell's run-long values live in one
// ShellState that main creates (tests make a fresh one per case). The page
// controllers and the other modules are reached only through ShellHooks, so the
// shell neither owns nor knows their types; app_wiring.cpp fills the hooks.
#include "bus/bus_message.h"
#include "bus/publisher.h"
#include "common/json_text.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QListWidgetItem;
class QWidget;

namespace diag {

struct Form;
class LoadingWindow;
class NavigationGate;

// The two looks of the ECU indicator (btnIndicater): red while no ECU is
// connected (also the look at start), green while one is.
extern const QString NoECU;
extern const QString onECU;

// Calls into the pages and modules around the shell. An empty hook does
// nothing; an empty `loadinfo` counts as success and an empty `get_fi` reads
// back the value last given to `set_fi`. A hook may throw std::exception on a
// failure it cannot handle: the shell logs it and ends that one message or tap.
struct ShellHooks {
  // Home page: rebuild its tiles (publishes the page's stop command).
  std::function<void()> load_sensors;
  // Live page: rebuild its tiles and request live data.
  std::function<void()> load_live_sensors;
  // DTC page: read the codes (0) or read after clearing (1).
  std::function<void(int isClearDtc)> load_dtc_info;
  // Information page: refill from ecu_info.json; false when it cannot be read.
  std::function<bool()> loadinfo;
  // DTC report and live data report, whole.
  std::function<void(const Json& message)> dtc_response;
  std::function<void(const Json& message)> live_response;
  // DTC page: end its wait with `message` in place of the codes.
  std::function<void(bool timer, const QString& message)> dtc_hide_loading;
  // Busy overlay: end the wait on `page` (the Settings page for "SAVSUC").
  std::function<void(QWidget* page)> s_hide_loading;
  // The ECU presence flag kept by the DTC page (0 connected, 1 none).
  std::function<void(int flag)> set_fi;
  std::function<int()> get_fi;
  // Logo button while navigation is open: stop command and the Login page.
  std::function<void()> on_logo;
  // "Reload" on the Settings page and "Check Update" on the Information page.
  std::function<void()> on_reload;
  std::function<void()> on_check_update;
  // Every message of the update service.
  std::function<void(const BusMessage& message)> on_ota;
  // Start-up synchronisation of the configuration.
  std::function<void()> onbootup;
};

struct ShellState {
  ShellState() = default;
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;
  // Deletes the Connecting overlay unless a page has already taken it down.
  ~ShellState();

  QWidget* window = nullptr;
  Form* form = nullptr;
  NavigationGate* gate = nullptr;  // the form's; opens and closes its navigation
  Publisher* client = nullptr;
  ShellHooks hooks;

  // The Connecting overlay: made once, moved between pages, never destroyed
  // while the shell runs.
  QPointer<LoadingWindow> loading;

  // Two separate flags that are never synchronised:
  // the router's (main's) flag: whether the overlay is closed as far as the router
  // knows; false again while the overlay is back for a reconnecting ECU.
  bool main_loading_closed = false;
  // handle_mqtt_data's flag: whether its one-time first-call step has run.
  bool loading_closed = false;

  int Oflg = 1;  // 1 until the first message has enabled the logo button
  int FI = 1;    // the shell's copy of the ECU presence flag; the indicator's source
  std::optional<Json> last_noecu_data;  // the last ECU status report acted on
  int fi_fallback = 1;                  // what an empty get_fi reads back
};

// ---- start-up pieces (main runs them in its order) ----

// Builds the form on `window`: 1024 x 600, frameless top-level window.
void setup_window(QWidget* window, Form& form);
// Closes navigation and disables the logo button.
void close_navigation_at_start(NavigationGate& gate);
// Creates the Connecting overlay on the Connecting page with "Connecting to ECU....",
// makes that page current and shows the overlay with its spinner running.
void create_connecting_overlay(ShellState& state);
// Connects the sidebar, the logo button, "Reload" and "Check Update".
void connect_navigation(ShellState& state);
// Row 0 current and selected, the Connecting page current again.
void select_home_row(ShellState& state);

// ---- operations ----

// Enables the logo button for the very first message, and never again.
void ENSettingFirst(ShellState& state);
// Green look for flag 0, red for any other value.
void onNoECU(Form& form, int flag);
// The router: every message of the diagnostic service, in arrival order.
void on_first_mqtt(ShellState& state, const BusMessage& message);
// Ordinary messages after the router's general steps.
void handle_mqtt_data(ShellState& state, const Json& message);
// Sidebar taps (acted on only while navigation is open).
void safe_item_click(ShellState& state, QListWidgetItem* item);
void handle_list_item_click(ShellState& state, QListWidgetItem* item);
// Logo-button taps (acted on only while navigation is open).
void safe_setting_click(ShellState& state);

}  // namespace diag
