#pragma once
// Building the window from the form.
//
// This header ends in .hpp on purpose: every included "ui_<name>.h" reads as the
// uic output of a form <name>.ui (to CMake's automatic uic, were it turned on,
// and to test_layering, which resolves such includes to the tree's forms), so
// "ui_loader_page.h" would name a loader_page.ui that does not exist.

class QWidget;
class Ui_Form;

namespace diag {

// Registers the built-in images (":/Home.png", ":/Logot.png", ...) with the
// resource system. The images are compiled into the static core library, whose
// automatic registration the linker may drop, so this is called before anything
// loads them. Safe to call more than once.
void register_resources();

// Registers the images and builds every widget of the form on `window`
// (setupUi). Afterwards the stack shows index 7; the shell switches to the
// Connecting page before the event loop runs.
void setup_form(Ui_Form& form, QWidget* window);

}  // namespace diag
