#include "app/app_wiring.h"

#include "ui/form.h"

#include <QWidget>

namespace diag {

ShellHooks make_hooks(QWidget* window, Form& form, Publisher& client, const DevicePaths& paths) {
  (void)window;
  (void)form;
  (void)client;
  (void)paths;
  ShellHooks hooks;
  return hooks;
}

}  // namespace diag
