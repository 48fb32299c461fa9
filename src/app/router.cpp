/*
 * Turns service messages and taps into signals for the pages, and moves the Connecting overlay and
 * the navigation gate along the way. A JSON message runs from on_first_mqtt to route_message,
 * which sends connection progress to connection_stage and everything else to handle_mqtt_data,
 * where the kind of report picks the signal. Taps must pass the gate before they do anything. A
 * failing receiver calls report_failure, which sets failed_; the code reads that flag right after
 * an emit, so this works only for receivers that run directly inside the emit.
 */
#include "app/router.h"

#include "bus/messages.h"
#include "bus/publisher.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "ui/form.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

namespace diag {

const QString NoECU = QStringLiteral(
    "QPushButton {\n"
    "    color: white;\n"
    "    border-radius: 15px;\n"
    "    padding: 8px 16px;\n"
    "    font: bold 14px;\n"
    "    border: 2px solid #ff9999;\n"
    "    background: qlineargradient(x1:0, y1:1, x2:0, y2:0,\n"
    "        stop:0 #e06666, stop:0.5 #ff6666, stop:1 #ff9999);\n"
    "}");

const QString onECU = QStringLiteral(
    "QPushButton {\n"
    "    color: black;\n"
    "    border-radius: 15px;\n"
    "    padding: 8px 16px;\n"
    "    font: bold 14px;\n"
    "    border: 2px solid #99ff99;\n"
    "    background: qlineargradient(x1:0, y1:1, x2:0, y2:0,\n"
    "        stop:0 #66cc66, stop:0.5 #99e699, stop:1 #ccffcc);\n"
    "}");

namespace {

// Stack pages by sidebar row.
std::optional<StackPage> row_page(int row) {
  // The case numbers must follow the order of the rows in the form's listWidget. An item that is
  // not in the list gives row -1, which lands in the default and is ignored.
  switch (row) {
    case 0: return StackPage::Home;
    case 1: return StackPage::Live;
    case 2: return StackPage::Dtc;
    case 3: return StackPage::Information;
    default: return std::nullopt;
  }
}

// Equal as JSON values: same keys with equal values, whatever their order.
bool same_report(const Json& a, const Json& b) {
  // nlohmann::json keeps object keys sorted, so parsing both dumps again removes differences in
  // key order: {"a":1,"b":2} equals {"b":2,"a":1}. The order inside arrays still counts.
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

}  // namespace

// Scope guard that names the step for the log and gives it a fresh failure flag. Steps nest:
// handle_mqtt_data's lives inside on_first_mqtt's, and when it ends the outer name returns.
class Router::Step {
 public:
  Step(Router& router, const char* name) : router_(router), outer_name_(router.step_), outer_failed_(router.failed_) {
    router_.step_ = name;
    router_.failed_ = false;
  }
  ~Step() {
    router_.step_ = outer_name_;
    // A failure in the inner step also marks the outer one, so the caller stops too; an earlier
    // outer failure is never lost. A flag left over after the outermost step does no harm, because
    // the next Step clears it.
    router_.failed_ = outer_failed_ || router_.failed_;
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  Router& router_;
  const char* outer_name_;
  bool outer_failed_;
};

void Router::report_failure(const QString& error) {
  log_line(QStringLiteral("[Main] Error in %1: %2").arg(QString::fromUtf8(step_ ? step_ : "handler"), error));
  failed_ = true;
}

void onNoECU(Form& form, int flag) { form.btnIndicater->setStyleSheet(flag == 0 ? onECU : NoECU); }

Router::Router(Form& form, NavigationGate& gate, Publisher& client, LoadingWindow* connecting, QObject* parent)
    : QObject(parent), form_(form), gate_(gate), client_(client), loading_(connecting) {}

void Router::set_info_refill(std::function<bool()> refill) { refill_info_ = std::move(refill); }

bool Router::refill_info() { return refill_info_ ? refill_info_() : true; }

void Router::open_connecting_page() {
  if (loading_) {
    loading_->attach_to(form_.page);
    loading_->set_message(QStringLiteral("Connecting to ECU...."));
  }
  form_.stackedWidget->setCurrentIndex(stack_index(StackPage::Connecting));
  if (loading_) loading_->show_page();
}

void Router::close_connecting_overlay() {
  // A QPointer, so this is null both when no overlay was given and once the overlay has been
  // destroyed.
  if (!loading_) return;
  loading_->hide_page();
  loading_->detach();
}

void Router::ENSettingFirst() {
  if (Oflg == 1) {
    Oflg = 0;
    gate_.open(NavigationGate::Variant::Logo);
  }
}

// A payload that is not JSON still counts as the first message for the logo button, but goes no
// further.
void Router::on_first_mqtt(const BusMessage& message) {
  if (!message.is_json()) {
    // Plain text or undecodable bytes: the bus client has logged it already.
    ENSettingFirst();
    return;
  }
  const Step step(*this, "on_first_mqtt");
  route_message(message.json());
}

void Router::on_update_message(const BusMessage& message) { emit update_message(message); }

void Router::route_message(const Json& message) {
  ENSettingFirst();

  bool routable = false, ordinary = false;
  std::optional<std::string> msg;
  if (!guarded([&] {
        routable = msg::is_routable(message);
        if (!routable) return;
        msg = msg::data_msg(message);
        ordinary = msg::is_ordinary(message);
      }))
    return;
  if (!routable) return;

  const int index = form_.stackedWidget->currentIndex();
  log_line(QStringLiteral("[MQTT] Current page index: %1").arg(index));

  // Progress messages end here, so they never reach the code below that takes the overlay down.
  if (!ordinary) {
    connection_stage(*msg, index == stack_index(StackPage::Home));
    return;
  }

  // An ordinary message.
  if (msg == "ECU" || msg == "NOECU") gate_.open(NavigationGate::Variant::Sidebar);

  // True for the first ordinary message, and again after GOTECU on the Home page has cleared the
  // flag: the next ordinary message then removes the overlay, reopens navigation and returns to
  // page_2.
  if (!main_loading_closed) {
    close_connecting_overlay();
    // Set before the signal and the refill, so a failure in either does not make the next message
    // repeat this block.
    main_loading_closed = true;
    log_line("Loading closed.");
    gate_.open(NavigationGate::Variant::Connecting);
    form_.stackedWidget->setCurrentWidget(form_.page_2);
    emit home_requested();
    if (failed_) return;
    // The refill has logged why; this message goes no further.
    if (!refill_info()) return;
  }

  handle_mqtt_data(message);
}

void Router::connection_stage(const std::string& stage, bool on_home) {
  if (stage == "GOTECU") {
    if (on_home && loading_) {
      loading_->attach_to(form_.stackedWidget->currentWidget());
      loading_->set_message(QStringLiteral("Connecting to ECU..."));
      loading_->show_page();
      main_loading_closed = false;
      gate_.close(NavigationGate::Variant::Connecting);
      form_.listWidget->repaint();
      log_line("⏳ Sidebar and settings disabled while ECU is connecting.");
    }
  } else if (stage == "MODEDETECTED") {
    // Turns the indicator green on whichever page is current, but leaves presence_ alone; the next
    // new status report redraws it from FI().
    onNoECU(form_, 0);
    if (on_home && loading_) loading_->set_message(QStringLiteral("Getting ECU Information..."));
  } else if (stage == "GOTINFO") {
    if (on_home && loading_) loading_->set_message(QStringLiteral("Getting PID..."));
  }
}

void Router::handle_mqtt_data(const Json& message) {
  log_line("HANDLE CALLED==========>");

  if (!loading_closed) {
    close_connecting_overlay();
    loading_closed = true;
    form_.stackedWidget->setCurrentWidget(form_.page_2);
    emit home_requested();
    if (failed_) return;
  }

  // Opened only after the one-time block, so a failure of home_requested there is logged under the
  // caller's step.
  const Step step(*this, "handle_mqtt_data");
  std::optional<std::string> msg;
  bool status_report = false, repeated = false, dtc = false, live = false;
  std::optional<int> flag;
  if (!guarded([&] {
        msg = msg::data_msg(message);
        status_report = msg::is_ecu_status_report(message);
        if (status_report) {
          // Compared with the last report acted on, not with the last message, so other messages
          // in between do not hide a repeat.
          repeated = last_noecu_data && same_report(*last_noecu_data, message);
          const std::optional<long long> error = int_field(message, "ERROR");
          // The flag is set only when ERROR and the message text agree. ERROR 1 with "ECU" leaves
          // it empty: the report is remembered, but presence keeps its old value and no signal
          // goes out.
          if (error == 1 && msg == "NOECU") {
            flag = 1;
          } else if (error == 0 && msg == "ECU") {
            flag = 0;
          }
        } else {
          dtc = msg::is_dtc_report(message);
          live = !dtc && msg::is_live_data_report(message);
        }
      }))
    return;

  if (msg == "DTC_CLEARED") {
    log_line("DTC_Cleared");
    emit dtc_cleared(QStringLiteral("Cleared DTC codes..."));
    if (failed_) return;
  }
  if (msg == "SAVSUC") {
    close_connecting_overlay();
    loading_closed = true;
    log_line("Loading closed from SAVSUC");
    gate_.open(NavigationGate::Variant::Connecting);
    emit settings_saved();
    if (failed_) return;
  }

  if (status_report) {
    if (repeated) return;
    // Stored before the signal, so a report whose receiver fails still counts as acted on, and an
    // identical one is dropped.
    last_noecu_data = message;
    if (flag) {
      // Set before the signal, so a receiver that reads ecu_presence() sees the new value.
      presence_.set(*flag);
      emit ecu_presence_changed(*flag);
      if (failed_) return;
    }
    onNoECU(form_, FI());
  } else if (dtc) {
    emit dtc_report(message);
  } else if (live) {
    emit live_report(message);
  }
}

void Router::safe_item_click(QListWidgetItem* item) {
  if (!gate_.is_open()) {
    log_line("⏳ Sidebar disabled — waiting for first MQTT response.");
    return;
  }
  handle_list_item_click(item);
}

void Router::handle_list_item_click(QListWidgetItem* item) {
  if (!item) return;
  const int row = form_.listWidget->row(item);
  const std::optional<StackPage> page = row_page(row);
  if (!page) return;
  const Step step(*this, "handle_list_item_click");
  switch (*page) {
    case StackPage::Home: emit home_requested(); break;
    case StackPage::Live: emit live_requested(); break;
    case StackPage::Dtc: emit dtc_requested(); break;
    case StackPage::Information:
      // The stop command goes out before the information request; if either throws, the tap ends
      // here.
      if (!guarded([&] {
            msg::send_app(client_, msg::stop_command());
            msg::send_app(client_, msg::ecu_info_request());
          }))
        return;
      // The refill has logged why; the previous page stays.
      if (!refill_info()) return;
      break;
    default: break;
  }
  if (failed_) return;
  // The page changes last, after its receiver or refill has succeeded, so a failed tap leaves the
  // user on the previous page.
  form_.stackedWidget->setCurrentIndex(stack_index(*page));
}

void Router::safe_setting_click() {
  if (!gate_.is_open()) {
    log_line("⚙️ Settings disabled — waiting for ECU connection.");
    return;
  }
  const Step step(*this, "safe_setting_click");
  emit logo_tapped();
}

}  // namespace diag
