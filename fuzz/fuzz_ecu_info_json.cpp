// ecu_info.json as its readers meet it: the Information page (loadinfo), the
// start-up synchronisation and the availability sync that rewrites config.json.
//
// Input: the whole input is written as ecu_info.json; config.json starts from the
// sample each time. When the sync reports success, config.json must read back as
// a JSON object.
#include "fuzz_support.h"

#include "pages/info_page.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <QFile>

#include <cstdlib>

using namespace diag;

namespace {

struct Run {
  fuzz::Window win;
  QByteArray sample_config;
  NavigationGate gate{win.form};
  BusyOverlay busy{win.widget.get(), win.form, gate};
  SettingsPage settings{win.form, busy};
};
Run* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  QFile f(fuzz::temp_paths().config_json);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  g_run->sample_config = f.readAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DevicePaths& paths = fuzz::temp_paths();
  Form& form = g_run->win.form;
  fuzz::write_file(paths.config_json, g_run->sample_config);
  fuzz::write_file(paths.ecu_info_json, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

  if (const auto info = read_json_file(paths.ecu_info_json)) {
    (void)ecu_info_object(*info);
    (void)live_pids(*info);
  }
  (void)loadinfo(form, paths);
  if (update_show_values(paths.config_json, paths.ecu_info_json) && !read_json_object(paths.config_json)) std::abort();
  g_run->settings.onbootup(paths, [&] { fill_info_at_start(form, paths); });
  fuzz::pump();
  return 0;
}
