// The DTC history file as the Reports panel reads it back: every line that
// passes reads back whole, and writing its entry again and reading that gives the
// same line (texts longer than a line keeps are cut once, then stay); an
// append after whatever the file holds must leave a file that reads back with the
// new entry first.
//
// Input: byte 0 bit 0 appends an entry after reading; the rest is written as
// dtc-history.jsonl (bit 1: as dtc-history.1.jsonl instead).
#include "fuzz_support.h"

#include "records/dtc/dtc_history.h"

#include <cstdlib>

using namespace diag;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const DtcHistoryEntry& a, const DtcHistoryEntry& b) {
  return a.time == b.time && a.event == b.event && a.vin == b.vin && a.ecu == b.ecu && a.engine_type == b.engine_type &&
         a.stored == b.stored && a.pending == b.pending && a.permanent == b.permanent;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in(data, size);
  const DevicePaths& paths = fuzz::temp_paths();
  DtcHistory history(paths);
  fuzz::remove_file(history.current_path());
  fuzz::remove_file(history.rotated_path());
  fuzz::write_file((in.flags & 2) ? history.rotated_path() : history.current_path(), in.rest);

  for (const HistoryItem& item : history.read()) {
    const auto entry = parse_history_line(item.line);
    check(entry.has_value());
    check(entry->code_count() == item.code_count && entry->time == item.time && entry->vin == item.vin);
    const QByteArray line = history_line(*entry, 1 << 30);
    const auto again = parse_history_line(line);
    check(again.has_value() && history_line(*again, 1 << 30) == line);
  }

  if (in.flags & 1) {
    const DtcHistoryEntry added = make_history_entry(DtcEvent::Clear, VehicleIdentity{QStringLiteral("V"), {}, {}},
                                                     {QStringLiteral("P0300")}, {}, {});
    if (history.append(added)) {
      const auto items = history.read();
      check(!items.empty() && same(items.front().entry(), added));
    }
  }
  return 0;
}
