// diag-ui: the touchscreen front-end of the diagnostic device.
#include "app/frontend.h"
#include "common/device_paths.h"

#include <QApplication>
#include <QCursor>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Touch only: no pointer on the screen.
  QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  return diag::run_frontend(app, diag::DevicePaths::device(), diag::BROKER_HOST, diag::BROKER_PORT);
}
