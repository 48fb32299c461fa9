// The Live page's report handler, fed parsed JSON values, on the tiles built from
// the sample config.json.
//
// Input: byte 0 bit 0 rebuilds the page before the reports. The rest is split at
// '\n' into up to 8 JSON texts (texts that do not parse are skipped), each handed
// to on_mqtt_response in order.
#include "fuzz_support.h"

#include "common/json_text.h"
#include "pages/dynamic_live.h"

using namespace diag;

namespace {

struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  DynamicLivePage* page = nullptr;
};
Run* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  g_run->page = new DynamicLivePage(g_run->win.form.page_3, g_run->pub, fuzz::temp_paths().config_json);
  g_run->page->pause_ms = 0;
  g_run->page->load_live_sensors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  DynamicLivePage& page = *g_run->page;
  if (in.flags & 1) page.load_live_sensors();

  int count = 0;
  for (const QByteArray& text : in.rest.split('\n')) {
    if (count++ >= 8) break;
    const std::optional<Json> message = parse_json(text.toStdString());
    if (!message) continue;
    page.on_mqtt_response(*message);
  }
  fuzz::pump();
  return 0;
}
