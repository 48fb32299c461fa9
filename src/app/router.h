#pragma once
// The router: every message of the diagnostic service and every tap on the
// sidebar and the logo button passes it, on the GUI thread. It keeps the shell's
// own state (the Connecting overlay's stages, the ECU indicator, the navigation
// it opens and closes) and tells the pages and modules what concerns them
// through its signals, which app_wiring.cpp connects; it knows none of them.
//
// No exception crosses a signal (Qt does not carry one through its connections):
// a receiver that fails catches its own failure and hands it to report_failure()
// (reporting_to() wraps a handler so), and the router logs it as the failure of
// the message or tap being handled, which then goes no further. The router's
// own steps (reading the message, the commands it sends) are guarded the same way.
#include "bus/bus_message.h"
#include "common/json_text.h"
#include "pages/ecu_presence.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class QListWidgetItem;

namespace diag {

struct Form;
class LoadingWindow;
class NavigationGate;
class Publisher;

// The two looks of the ECU indicator (btnIndicater): red while no ECU is
// connected (also the look at start), green while one is.
extern const QString NoECU;
extern const QString onECU;

// Green look for flag 0, red for any other value.
void onNoECU(Form& form, int flag);

class Router : public QObject {
  Q_OBJECT
 public:
  // `connecting` is the Connecting overlay, held by the shell and attached, shown,
  // hidden and rewritten only here (none: nothing to show or take down); `client` takes the Information row's two
  // commands; `gate` opens and closes the form's navigation.
  Router(Form& form, NavigationGate& gate, Publisher& client, LoadingWindow* connecting = nullptr,
         QObject* parent = nullptr);

  // Refills the Information page; false (after logging why) when ecu_info.json
  // cannot be read, which ends the message or the tap that asked. It is the one
  // call whose answer the router needs, so it is handed in rather than signalled.
  // None given counts as success.
  void set_info_refill(std::function<bool()> refill);

  // The ECU presence flag (the DTC page reads it through this).
  EcuPresence& ecu_presence() { return presence_; }
  // The flag the indicator is drawn from: 1 until the first status report.
  int FI() const { return presence_.get(1); }

  // The start: the Connecting overlay on the Connecting page with "Connecting to
  // ECU....", that page current, the spinner running.
  void open_connecting_page();

  // Every message of the diagnostic service, in arrival order (the first one
  // and every later one: the name is the system's).
  void on_first_mqtt(const diag::BusMessage& message);
  // Every message of the update service: passed on whole.
  void on_update_message(const diag::BusMessage& message);
  // Ordinary messages after the router's general steps.
  void handle_mqtt_data(const Json& message);
  // Enables the logo button for the very first message, and never again.
  void ENSettingFirst();

  // Sidebar taps (acted on only while navigation is open).
  void safe_item_click(QListWidgetItem* item);
  void handle_list_item_click(QListWidgetItem* item);
  // Logo-button taps (acted on only while navigation is open).
  void safe_setting_click();

  // A receiver's failure while the router handles a message or a tap: logged as
  // "[Main] Error in {step}: {error}" (the step being handle_mqtt_data,
  // on_first_mqtt, handle_list_item_click or safe_setting_click), and the router
  // does nothing more for that message or tap.
  void report_failure(const QString& error);

 signals:
  // A recognised ECU status report set the presence flag (0 connected, 1 none).
  void ecu_presence_changed(int flag);
  // A DTC report (TYP 1, CMD 1) and a live data report (TYP 1, CMD 2), whole.
  void dtc_report(const diag::Json& message);
  void live_report(const diag::Json& message);
  // "DTC_CLEARED": the DTC page ends its wait showing `notice`.
  void dtc_cleared(const QString& notice);
  // "SAVSUC": the Settings page's save wait ends.
  void settings_saved();
  // A message of the update service.
  void update_message(const diag::BusMessage& message);
  // The Home page is shown: rebuild its tiles.
  void home_requested();
  // Sidebar rows: the Live page (rebuild and request live data), the DTC page
  // (read the codes).
  void live_requested();
  void dtc_requested();
  // Logo button while navigation is open; "Reload" (Settings page) and
  // "Check Update" (Information page).
  void logo_tapped();
  void reload_tapped();
  void check_update_tapped();

 private:
  void route_message(const Json& message);
  // "GOTECU", "MODEDETECTED", "GOTINFO": the Connecting overlay's stages, shown
  // while the ECU reconnects on the Home page.
  void connection_stage(const std::string& stage, bool on_home);
  void close_connecting_overlay();
  bool refill_info();
  // Runs one of the router's own steps; false (the failure reported) if it threw.
  template <typename F>
  bool guarded(F&& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      report_failure(QString::fromUtf8(e.what()));
      return false;
    }
  }
  // The step a failure is reported under, for as long as it lives; the failure
  // flag is the step's own.
  class Step;

  Form& form_;
  NavigationGate& gate_;
  Publisher& client_;
  QPointer<LoadingWindow> loading_;
  std::function<bool()> refill_info_;
  EcuPresence presence_;

  // Two separate flags that are never synchronised:
  // the router's (main's) flag: whether the overlay is closed as far as the router
  // knows; false again while the overlay is back for a reconnecting ECU.
  bool main_loading_closed = false;
  // handle_mqtt_data's flag: whether its one-time first-call step has run.
  bool loading_closed = false;
  int Oflg = 1;                         // 1 until the first message has enabled the logo button
  std::optional<Json> last_noecu_data;  // the last ECU status report acted on
  const char* step_ = nullptr;          // the message's or tap's step being handled
  bool failed_ = false;                 // a failure was reported during that step
};

// `handler` as a slot that lets no exception out: a std::exception it throws goes
// to router.report_failure(). Every receiver of the router's signals is wrapped so.
template <typename F>
auto reporting_to(Router& router, F handler) {
  return [&router, handler = std::move(handler)](const auto&... args) {
    try {
      handler(args...);
    } catch (const std::exception& e) {
      router.report_failure(QString::fromUtf8(e.what()));
    }
  };
}

}  // namespace diag
