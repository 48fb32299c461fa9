#pragma once
// At most one update-flow message box at a time.
#include <optional>

class QMessageBox;

namespace diag {

class DialogGuard {
 public:
  // Runs the box modally (its own event loop: timers and messages keep being
  // handled) unless another guarded box is open; then it logs and returns no value.
  std::optional<int> _safe_show_dialog(QMessageBox& box);

  // True while a guarded box is open.
  bool _dialog_active = false;
};

}  // namespace diag
