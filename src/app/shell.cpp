#include "app/shell.h"

#include "bus/mqtt.h"
#include "common/log.h"
#include "pages/info_page.h"
#include "settings/settings.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/loading.h"

#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <exception>

namespace diag {

void setup_window(QWidget* window, Form& form) {
  setup_form(form, window);
  window->resize(1024, 600);
  window->setWindowTitle(QStringLiteral("Form"));
  window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

Shell::Shell(const DevicePaths& paths, ShellBus& bus) : paths_(paths) {
  // The window and its form.
  setup_window(&window_, form_);
  window_.show();

  // Navigation stays closed until the diagnostic service first reports.
  close_navigation_at_start();
  connecting_ = make_page_overlay();

  // The bus client; the router listens before its thread can deliver anything.
  connect_bus(bus);

  // Page controllers and the other modules.
  pages_ = wire_pages(window_, form_, gate_, *client_, paths_, *router_, sensor_states_);

  // Start-up synchronisation of the configuration; the shell runs on without it.
  run_bootup();

  connect_navigation();
  select_home_row();
  window_.show();
}

Shell::~Shell() = default;

void Shell::close_navigation_at_start() { gate_.close(NavigationGate::Variant::Connecting); }

void Shell::connect_bus(ShellBus& bus) {
  client_ = &bus.open();
  router_ = std::make_unique<Router>(form_, gate_, *client_, connecting_.get());
  router_->open_connecting_page();
  Router* router = router_.get();
  // The bridge hands messages over on the GUI thread itself, one per wake-up: a
  // direct call, so each is handled before the next is taken.
  QObject::connect(&bus.bridge(), &MQTTBridge::ota_received, router, &Router::on_update_message, Qt::DirectConnection);
  QObject::connect(&bus.bridge(), &MQTTBridge::message_received, router, &Router::on_first_mqtt, Qt::DirectConnection);
  bus.start();
}

void Shell::run_bootup() {
  Form* ui = &form_;
  const DevicePaths paths = paths_;
  try {
    pages_.settings->onbootup(paths_, [ui, paths] { fill_info_at_start(*ui, paths); });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Main] Error in onbootup: %1").arg(QString::fromUtf8(e.what())));
  }
}

// The sidebar, the logo button, "Reload" and "Check Update".
void Shell::connect_navigation() {
  Router* router = router_.get();
  QObject::connect(form_.listWidget, &QListWidget::itemClicked, router, &Router::safe_item_click);
  QObject::connect(form_.btnSetting, &QPushButton::clicked, router, [router] { router->safe_setting_click(); });
  QObject::connect(form_.btnReload, &QPushButton::clicked, router, &Router::reload_tapped);
  QObject::connect(form_.btnChkupdate, &QPushButton::clicked, router, &Router::check_update_tapped);
}

// Row 0 current and selected, the Connecting page current again.
void Shell::select_home_row() {
  form_.listWidget->setCurrentRow(0);
  if (QListWidgetItem* home = form_.listWidget->item(0)) home->setSelected(true);
  form_.stackedWidget->setCurrentIndex(stack_index(StackPage::Connecting));
}

}  // namespace diag
