#include "ui/ui_loader_page.hpp"

#include <QtGlobal>

#include "ui_form.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_form_resources() { Q_INIT_RESOURCE(resourserc); }

namespace diag {

void register_resources() {
  static const bool done = (init_form_resources(), true);
  (void)done;
}

void setup_form(Ui_Form& form, QWidget* window) {
  register_resources();
  form.setupUi(window);
}

}  // namespace diag
