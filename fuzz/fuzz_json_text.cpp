// The JSON text forms: any text that parses must come back as the same value from
// its wire form and from its file form (both indents), with the payload reader
// and with the file reader, and both forms must be pure ASCII; the screen form
// must not fail on any value. Wherever nlohmann's strict parser takes a text, the
// payload reader must take it too and give the same value.
#include "fuzz_support.h"

#include "common/json_text.h"

#include <cstdlib>
#include <cstring>

using namespace diag;

namespace {

using Parser = std::optional<Json> (*)(std::string_view);

void check_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) std::abort();
}

void check_round_trip(Parser parse, const Json& value, const std::string& text) {
  check_ascii(text);
  const std::optional<Json> back = parse(text);
  if (!back || *back != value) std::abort();
}

void check_forms(Parser parse, const std::string& text) {
  const std::optional<Json> value = parse(text);
  if (!value) return;
  check_round_trip(parse, *value, to_wire(*value));
  check_round_trip(parse, *value, to_file(*value, 2));
  check_round_trip(parse, *value, to_file(*value, 4));
  (void)display_text(*value);
  for (const auto& item : value->items()) (void)display_text(item.value());
}

// nlohmann reads a NUL byte as the end of the text, so it takes "{}\0junk"; that
// is not JSON and the readers here refuse it, so such texts are not compared.
void check_same_as_strict_parser(const std::string& text) {
  if (std::memchr(text.data(), '\0', text.size())) return;
  if (!json_depth_within(text.data(), text.data() + text.size())) return;
  const Json strict = Json::parse(text, nullptr, false);
  if (strict.is_discarded()) return;
  const std::optional<Json> ours = parse_json(text);
  if (!ours || *ours != strict) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_forms(&parse_json, text);
  check_forms(&parse_json_file, text);
  check_same_as_strict_parser(text);
  return 0;
}
