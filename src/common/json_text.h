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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diag {

using Json = nlohmann::ordered_json;

std::string to_wire(const Json& value);
std::string to_file(const Json& value, int indent);

// Shortest round-trip text of a double: 14.0, 0.1, 1e+20 style beyond 1e16. A
// value that is not finite (no reader makes one) is written as null, never as a
// text that is not JSON.
std::string number_text(double value);

// Deepest nesting of arrays and objects that a parsed text may have. Copying,
// comparing and writing a value recurse once per level, so a deeper text (a peer's
// payload, a damaged file) is refused as not JSON rather than overflowing the stack.
inline constexpr int MAX_JSON_DEPTH = 128;
// True when no array or object in the text is nested deeper than `max_depth`.
// Strings are skipped; the answer only matters for text that is otherwise JSON.
bool json_depth_within(const char* begin, const char* end, int max_depth = MAX_JSON_DEPTH);

// ---- reading ----
// Payloads and files are read by nlohmann's parser, whose events build the
// value here. The cost is linear in the size of the text: a member is added to
// its object at the end and repeated keys are merged when the object closes,
// never by scanning the members before each one. Any JSON text (RFC 8259, UTF-8,
// a leading byte order mark skipped) is taken and everything else refused,
// nesting deeper than MAX_JSON_DEPTH included. Valid JSON that a double or a
// 64-bit integer cannot hold is read, not refused:
//  * a \u escape of a lone surrogate (a high one not followed by a low one, or a
//    low one alone) reads as U+FFFD;
//  * a number beyond the range of a double, an integer beyond 64 bits, or a
//    non-zero number too small for a double is read as each function says.
// A member that occurs twice keeps its first place and takes the last value.

// Payloads: such a number reads as the nearest double: beyond the range the
// largest double of its sign (so it stays a number that compares and writes as
// one), below it zero of its sign; an integer beyond 64 bits as a double.
std::optional<Json> parse_json(std::string_view text);

// Files: such a number is kept as a raw number (below), so that a file the
// front-end rewrites keeps every member it only carries over exactly as it was.
std::optional<Json> parse_json_file(std::string_view text);

// ---- raw numbers ----
// A number the file reader keeps as its text: 123456789012345678901234567890,
// 1e400, 1e-400. It is held as a binary value with the subtype RAW_NUMBER_SUBTYPE
// whose bytes are the token as it stood in the file (always a valid JSON number;
// the file reader makes no other binary values). Both writers put the text back
// verbatim, display_text shows it, and number_value reads it as the double that
// parse_json would have given, so every reader of a number treats it as one.
inline constexpr std::uint64_t RAW_NUMBER_SUBTYPE = 0x6e;  // 'n'
bool is_raw_number(const Json& value);
// The token text of a raw number; empty for anything else.
std::string_view raw_number_text(const Json& value);

// The value of a number or a raw number; no value for anything else.
std::optional<double> number_value(const Json& value);

// Text a screen shows for a JSON value: a string as it stands, numbers as above,
// true / false as "true" / "false", null as "", a raw number as its text, arrays
// and objects in wire form.
QString display_text(const Json& value);

// The text with each control character (U+0000-U+001F, U+007F-U+009F) as U+FFFD,
// so that every screen and document draws a code the same way, a NUL included.
// For showing only: whatever looks the text up or stores it keeps the original.
QString visible_controls(const QString& text);

}  // namespace diag
