/*
 * Raises a flag around a message box's event loop, so code run by that loop is refused a second
 * box.
 */
#include "update/dialog_guard.h"

#include "common/log.h"

#include <QMessageBox>

namespace diag {

std::optional<int> DialogGuard::_safe_show_dialog(QMessageBox& box) {
  if (_dialog_active) {
    log_line("[Dialog] Another dialog is already active — skipping.");
    return std::nullopt;
  }
  _dialog_active = true;
  const int result = box.exec();
  _dialog_active = false;
  return result;
}

}  // namespace diag
