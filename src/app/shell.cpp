#include "app/shell.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include <exception>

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

constexpr int HOME_INDEX = 2;

// Stack pages by sidebar row.
QWidget* row_page(Form& form, int row) {
  switch (row) {
    case 0: return form.page_2;
    case 1: return form.page_3;
    case 2: return form.page_4;
    case 3: return form.page_5;
    default: return nullptr;
  }
}

void close_connecting_overlay(ShellState& state) {
  if (!state.loading) return;
  state.loading->hide_page();
  state.loading->detach();
}

void call_load_sensors(ShellState& state) {
  if (state.hooks.load_sensors) state.hooks.load_sensors();
}

bool call_loadinfo(ShellState& state) { return state.hooks.loadinfo ? state.hooks.loadinfo() : true; }

void set_presence(ShellState& state, int flag) {
  state.fi_fallback = flag;
  if (state.hooks.set_fi) state.hooks.set_fi(flag);
  state.FI = state.hooks.get_fi ? state.hooks.get_fi() : state.fi_fallback;
}

// Equal as JSON values: same keys with equal values, whatever their order.
bool same_report(const Json& a, const Json& b) {
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

void route_message(ShellState& state, const Json& message) {
  Form& form = *state.form;

  ENSettingFirst(state);

  if (!msg::is_routable(message)) return;
  const std::optional<std::string> msg = msg::data_msg(message);

  const int index = form.stackedWidget->currentIndex();
  log_line(QStringLiteral("[MQTT] Current page index: %1").arg(index));

  if (msg == "GOTECU") {
    if (index == HOME_INDEX && state.loading) {
      state.loading->attach_to(form.stackedWidget->currentWidget());
      state.loading->set_message(QStringLiteral("Connecting to ECU..."));
      state.loading->show_page();
      state.main_loading_closed = false;
      state.gate->close(NavigationGate::Variant::Connecting);
      form.listWidget->repaint();
      log_line("⏳ Sidebar and settings disabled while ECU is connecting.");
    }
    return;
  }
  if (msg == "MODEDETECTED") {
    onNoECU(form, 0);
    if (index == HOME_INDEX && state.loading) state.loading->set_message(QStringLiteral("Getting ECU Information..."));
    return;
  }
  if (msg == "GOTINFO") {
    if (index == HOME_INDEX && state.loading) state.loading->set_message(QStringLiteral("Getting PID..."));
    return;
  }

  // An ordinary message.
  if (msg == "ECU" || msg == "NOECU") state.gate->open(NavigationGate::Variant::Sidebar);

  if (!state.main_loading_closed) {
    close_connecting_overlay(state);
    state.main_loading_closed = true;
    log_line("Loading closed.");
    state.gate->open(NavigationGate::Variant::Connecting);
    form.stackedWidget->setCurrentWidget(form.page_2);
    call_load_sensors(state);
    // loadinfo has logged why; this message goes no further.
    if (!call_loadinfo(state)) return;
  }

  handle_mqtt_data(state, message);
}

}  // namespace

ShellState::~ShellState() { delete loading.data(); }

void setup_window(QWidget* window, Form& form) {
  setup_form(form, window);
  window->resize(1024, 600);
  window->setWindowTitle(QStringLiteral("Form"));
  window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

void close_navigation_at_start(NavigationGate& gate) { gate.close(NavigationGate::Variant::Connecting); }

void create_connecting_overlay(ShellState& state) {
  Form& form = *state.form;
  if (!state.loading) state.loading = new LoadingWindow(nullptr, 881, 600, QStringLiteral("rgba(26, 95, 199, 0)"));
  state.loading->attach_to(form.page);
  state.loading->set_message(QStringLiteral("Connecting to ECU...."));
  form.stackedWidget->setCurrentWidget(form.page);
  state.loading->show_page();
}

void connect_navigation(ShellState& state) {
  Form& form = *state.form;
  ShellState* s = &state;
  QObject::connect(form.listWidget, &QListWidget::itemClicked, form.listWidget,
                   [s](QListWidgetItem* item) { safe_item_click(*s, item); });
  QObject::connect(form.btnSetting, &QPushButton::clicked, form.btnSetting, [s] { safe_setting_click(*s); });
  QObject::connect(form.btnReload, &QPushButton::clicked, form.btnReload, [s] {
    if (s->hooks.on_reload) s->hooks.on_reload();
  });
  QObject::connect(form.btnChkupdate, &QPushButton::clicked, form.btnChkupdate, [s] {
    if (s->hooks.on_check_update) s->hooks.on_check_update();
  });
}

void select_home_row(ShellState& state) {
  Form& form = *state.form;
  form.listWidget->setCurrentRow(0);
  if (QListWidgetItem* home = form.listWidget->item(0)) home->setSelected(true);
  form.stackedWidget->setCurrentWidget(form.page);
}

void ENSettingFirst(ShellState& state) {
  if (state.Oflg == 1) {
    state.Oflg = 0;
    state.gate->open(NavigationGate::Variant::Logo);
  }
}

void onNoECU(Form& form, int flag) { form.btnIndicater->setStyleSheet(flag == 0 ? onECU : NoECU); }

void on_first_mqtt(ShellState& state, const BusMessage& message) {
  if (!message.is_json()) {
    // Plain text or undecodable bytes: the bus client has logged it already.
    ENSettingFirst(state);
    return;
  }
  // Nothing may escape into the event loop: a hook that fails outside
  // handle_mqtt_data's own guard ends this message here.
  try {
    route_message(state, message.json());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in on_first_mqtt: %1").arg(QString::fromUtf8(e.what())));
  }
}

void handle_mqtt_data(ShellState& state, const Json& message) {
  Form& form = *state.form;
  log_line("HANDLE CALLED==========>");

  if (!state.loading_closed) {
    close_connecting_overlay(state);
    state.loading_closed = true;
    form.stackedWidget->setCurrentWidget(form.page_2);
    call_load_sensors(state);
  }

  try {
    const std::optional<long long> typ = int_field(message, "TYP");
    const std::optional<long long> cmd = int_field(message, "CMD");
    const std::optional<std::string> msg = msg::data_msg(message);

    if (msg == "DTC_CLEARED") {
      log_line("DTC_Cleared");
      if (state.hooks.dtc_hide_loading) state.hooks.dtc_hide_loading(true, QStringLiteral("Cleared DTC codes..."));
    }
    if (msg == "SAVSUC") {
      close_connecting_overlay(state);
      state.loading_closed = true;
      log_line("Loading closed from SAVSUC");
      state.gate->open(NavigationGate::Variant::Connecting);
      if (state.hooks.s_hide_loading) state.hooks.s_hide_loading(form.page_6);
    }

    if (typ != 1) return;
    if (cmd == 0) {
      if (state.last_noecu_data && same_report(*state.last_noecu_data, message)) return;
      state.last_noecu_data = message;
      const std::optional<long long> error = int_field(message, "ERROR");
      if (error == 1 && msg == "NOECU") {
        set_presence(state, 1);
      } else if (error == 0 && msg == "ECU") {
        set_presence(state, 0);
      }
      onNoECU(form, state.FI);
    } else if (cmd == 1) {
      if (state.hooks.dtc_response) state.hooks.dtc_response(message);
    } else if (cmd == 2) {
      if (state.hooks.live_response) state.hooks.live_response(message);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in handle_mqtt_data: %1").arg(QString::fromUtf8(e.what())));
  }
}

void safe_item_click(ShellState& state, QListWidgetItem* item) {
  if (!state.gate->is_open()) {
    log_line("⏳ Sidebar disabled — waiting for first MQTT response.");
    return;
  }
  handle_list_item_click(state, item);
}

void handle_list_item_click(ShellState& state, QListWidgetItem* item) {
  Form& form = *state.form;
  if (!item) return;
  const int row = form.listWidget->row(item);
  QWidget* page = row_page(form, row);
  if (!page) return;
  try {
    switch (row) {
      case 0:
        call_load_sensors(state);
        break;
      case 1:
        if (state.hooks.load_live_sensors) state.hooks.load_live_sensors();
        break;
      case 2:
        if (state.hooks.load_dtc_info) state.hooks.load_dtc_info(0);
        break;
      case 3:
        if (state.client) {
          msg::send_app(*state.client, msg::stop_command());
          msg::send_app(*state.client, msg::ecu_info_request());
        }
        // loadinfo has logged why; the previous page stays.
        if (!call_loadinfo(state)) return;
        break;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in handle_list_item_click: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  form.stackedWidget->setCurrentWidget(page);
}

void safe_setting_click(ShellState& state) {
  if (!state.gate->is_open()) {
    log_line("⚙️ Settings disabled — waiting for ECU connection.");
    return;
  }
  try {
    if (state.hooks.on_logo) state.hooks.on_logo();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in safe_setting_click: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace diag
