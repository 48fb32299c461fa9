// workshop.json as its reader meets it: the look-up of the workshop's details and
// the customer report that starts with them.
#include "fuzz_support.h"

#include "records/dtc/report_writer.h"
#include "settings/config_files.h"

using namespace diag;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DevicePaths& paths = fuzz::temp_paths();
  fuzz::write_file(paths.workshop_json, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  WorkshopDetails details;
  QString error;
  (void)read_workshop(paths.workshop_json, &details, &error);
  ReportContent content;
  content.workshop = report_workshop(paths.workshop_json);
  // Only what was read makes a report: drawing one is the slow part.
  if (content.workshop) (void)ReportWriter::render(content, ReportWriter::Limits{});
  return 0;
}
