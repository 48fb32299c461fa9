// version.json as its readers meet it: the software version look-up and the
// Information page that shows it.
#include "fuzz_support.h"

#include "pages/info_page.h"
#include "settings/config_files.h"

using namespace diag;

namespace {
fuzz::Window* g_win = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_win = new fuzz::Window;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DevicePaths& paths = fuzz::temp_paths();
  fuzz::write_file(paths.version_json, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  (void)software_version(paths.version_json);
  fillinfo(g_win->form, Json::object(), paths);
  (void)loadinfo(g_win->form, paths);
  fuzz::pump();
  return 0;
}
