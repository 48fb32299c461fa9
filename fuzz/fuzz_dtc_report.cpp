// The DTC page's report handler, fed parsed JSON values.
//
// Input: byte 0 bit 0 starts a read (bit 1: after a clearing) before the reports,
// so that they meet a page that is waiting as well as an idle one; bit 2 ends the
// wait by its timeout path afterwards. The rest is split at '\n' into up to 8
// JSON texts (texts that do not parse are skipped), each handed to
// on_mqtt_response in order.
#include "fuzz_support.h"

#include "common/json_text.h"
#include "pages/dynamic_DTCpage.h"
#include "widgets/navigation_gate.h"

using namespace diag;

namespace {

struct Run {
  fuzz::CountingPublisher pub;
  fuzz::Window win;
  NavigationGate gate{win.form};
  EcuPresence presence;
  DynamicDTCPage* page = nullptr;
};
Run* g_run = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  fuzz::install_sample_files();
  g_run = new Run;
  g_run->page =
      new DynamicDTCPage(g_run->win.form.page_4, g_run->pub, g_run->gate, fuzz::temp_paths(), g_run->presence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  DynamicDTCPage& page = *g_run->page;
  page.set_fi(0);
  if (in.flags & 1) page.load_dtc_info((in.flags >> 1) & 1);

  int count = 0;
  for (const QByteArray& text : in.rest.split('\n')) {
    if (count++ >= 8) break;
    const std::optional<Json> message = parse_json(text.toStdString());
    if (!message) continue;
    page.on_mqtt_response(*message);
    fuzz::pump();
  }
  page._hide_loading((in.flags >> 2) & 1);
  fuzz::pump();
  return 0;
}
