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

// Parses any JSON text; no value on a syntax error or invalid UTF-8.
std::optional<Json> parse_json(const std::string& text);

// Text a screen shows for a JSON value: a string as it stands, numbers as above,
// true / false as "true" / "false", null as "", arrays and objects in wire form.
QString display_text(const Json& value);

}  // namespace diag
