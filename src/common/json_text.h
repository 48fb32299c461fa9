#pragma once
// The two JSON text forms the device speaks, on nlohmann::ordered_json so that
// member order survives a read-modify-write.
//
//  * wire form (MQTT payloads): {"TYP": 1, "CMD": 3} -- ", " between members,
//    ": " after keys, nothing else.
//  * file form (config.json): every member and element on its own line, indented
//    by 2 or 4, "[]" / "{}" for empty containers, no final line break.
//
// Both are pure ASCII: everything beyond ASCII as lower-case \u escapes (surrogate
// pairs beyond U+FFFF). Integers in decimal; fractions in the shortest form that
// reads back as the same double, whole-valued fractions keep ".0".
#include <nlohmann/json.hpp>

#include <QString>
#include <optional>
#include <string>

namespace diag {

using Json = nlohmann::ordered_json;

std::string to_wire(const Json& value);
std::string to_file(const Json& value, int indent);

// Shortest round-trip text of a double: 14.0, 0.1, 1e+20 style beyond 1e16.
std::string number_text(double value);

// Deepest nesting of arrays and objects that a parsed text may have. Copying,
// comparing and writing a value recurse once per level, so a deeper text (a peer's
// payload, a damaged file) is refused as not JSON rather than overflowing the stack.
inline constexpr int MAX_JSON_DEPTH = 128;
// True when no array or object in the text is nested deeper than `max_depth`.
// Strings are skipped; the answer only matters for text that is otherwise JSON.
bool json_depth_within(const char* begin, const char* end, int max_depth = MAX_JSON_DEPTH);

// Parses any JSON text; no value on a syntax error, invalid UTF-8 or nesting
// deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_json(const std::string& text);

// Text a screen shows for a JSON value: a string as it stands, numbers as above,
// true / false as "true" / "false", null as "", arrays and objects in wire form.
QString display_text(const Json& value);

}  // namespace diag
