// log.json as its readers meet it: read_login and the Login button's check.
//
// Input: byte 0 bit 0 types the stored user name and password (as read_login
// found them) into the Login page, so that the accepting path runs with whatever
// the file holds; otherwise "fuzz" / "fuzz" is typed. The rest is written as
// log.json. Warnings are answered by the support's watcher.
#include "fuzz_support.h"

#include "settings/config_files.h"
#include "settings/login.h"
#include "settings/settings.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <QLineEdit>

using namespace diag;

namespace {

struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  NavigationGate gate{win.form};
};
Run* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  const DevicePaths& paths = fuzz::temp_paths();
  Form& form = g_run->win.form;
  fuzz::write_file(paths.log_json, in.rest);

  const LoginRecord record = read_login(paths.log_json);
  if (in.flags & 1) {
    form.ltdUsername->setText(QString::fromStdString(record.usr));
    form.ltdPassword->setText(QString::fromStdString(record.pss));
  } else {
    form.ltdUsername->setText(QStringLiteral("fuzz"));
    form.ltdPassword->setText(QStringLiteral("fuzz"));
  }
  {
    // Fresh for each input, as in a new run of the front-end.
    BusyOverlay busy(g_run->win.widget.get(), form, g_run->gate);
    SettingsPage settings(form, busy);
    LoginPage login(form, settings);
    login.onlogbtnclicked(paths, g_run->pub);
    fuzz::pump();
  }
  return 0;
}
