#pragma once
// Builds the page controllers and the modules around the shell and connects
// them to the shell's hooks.
#include "app/shell.h"
#include "common/device_paths.h"

class QWidget;

namespace diag {

struct Form;
class NavigationGate;
class Publisher;

// Creates the Home, DTC and Live page controllers, the busy overlay and the
// update flow (owned by `window` for the whole run) and every other call the
// shell makes, bound to the form, its navigation gate, the bus client and the
// device paths.
ShellHooks make_hooks(QWidget* window, Form& form, NavigationGate& gate, Publisher& client, const DevicePaths& paths);

}  // namespace diag
