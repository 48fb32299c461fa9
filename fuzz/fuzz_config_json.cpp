// config.json as every reader meets it: the Home and Live page loaders, the four
// Settings tables, the start-up synchronisation and the Settings save.
//
// Input: byte 0 bit 0 saves the Settings tables afterwards, bit 1 runs the
// availability sync (update_show_values) on its own; the rest is written as
// config.json (ecu_info.json and version.json are the samples). Whenever a
// writer reports success, the file must read back as a JSON object.
#include "fuzz_support.h"

#include "pages/dynamic_live.h"
#include "pages/dynamic_sensor_loader.h"
#include "pages/info_page.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <cstdlib>

using namespace diag;

namespace {

struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  NavigationGate gate{win.form};
  SensorStates sensor_states;
  DynamicSensorLoader* home = nullptr;
  DynamicLivePage* live = nullptr;
};
Run* g_run = nullptr;

void check_written(bool written, const QString& path) {
  if (written && !read_json_object(path)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  const DevicePaths& paths = fuzz::temp_paths();
  g_run->home = new DynamicSensorLoader(g_run->win.form.page_2, paths.config_json, g_run->pub, g_run->sensor_states);
  g_run->live = new DynamicLivePage(g_run->win.form.page_3, g_run->pub, paths.config_json);
  g_run->live->pause_ms = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  const DevicePaths& paths = fuzz::temp_paths();
  Form& form = g_run->win.form;
  fuzz::write_file(paths.config_json, in.rest);
  // Fresh for each input, as in a new run of the front-end.
  g_run->home->GLOBAL_SENSOR_STATES.clear();
  BusyOverlay busy(g_run->win.widget.get(), form, g_run->gate);
  SettingsPage settings(form, busy);

  // The pages.
  g_run->home->load_sensors();
  g_run->live->load_live_sensors();

  // The helpers of the file format.
  if (const auto config = read_json_file(paths.config_json)) {
    (void)engine_type(*config);
    (void)live_sensor_entries(*config);
    (void)engine_sensor_entries(*config);
  }

  // The Settings tables, then start-up as main runs it.
  load_can_settings(form, paths.config_json);
  load_dtc_settings(form, paths.config_json);
  if (const auto config = read_json_object(paths.config_json)) {
    settings.load_live_settings(*config);
    settings.Rload_live_settings(*config);
    load_home_settings(form, *config);
  }
  fuzz::pump();
  if (in.flags & 2) check_written(update_show_values(paths.config_json, paths.ecu_info_json), paths.config_json);
  settings.onbootup(paths, [&] { fill_info_at_start(form, paths); });
  if (in.flags & 1) {
    check_written(settings.save_all_settings(g_run->pub, paths), paths.config_json);
  }
  fuzz::pump();
  return 0;
}
