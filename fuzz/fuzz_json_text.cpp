// The JSON text forms: any text that parses must come back as the same value from
// its wire form and from its file form (both indents), and both forms must be
// pure ASCII; the screen form must not fail on any value.
#include "fuzz_support.h"

#include "common/json_text.h"

#include <cstdlib>

using namespace diag;

namespace {

void check_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) std::abort();
}

void check_round_trip(const Json& value, const std::string& text) {
  check_ascii(text);
  const std::optional<Json> back = parse_json(text);
  if (!back || *back != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<Json> value = parse_json(text);
  if (!value) return 0;
  check_round_trip(*value, to_wire(*value));
  check_round_trip(*value, to_file(*value, 2));
  check_round_trip(*value, to_file(*value, 4));
  (void)display_text(*value);
  for (const auto& item : value->items()) (void)display_text(item.value());
  return 0;
}
