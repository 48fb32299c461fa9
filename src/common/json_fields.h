#pragma once
// Typed access to the members of a JSON object, shared by the bus messages and
// the device files: each helper gives the member when it has the wanted kind and
// no value (or the fallback) otherwise, so that a peer's or a file's odd value
// never throws.
#include "common/json_text.h"

#include <optional>
#include <string>

namespace diag {

// An integer member; no value when absent or not an integer (a whole-valued
// float counts as its integer, and so does a raw number of a file by its value).
std::optional<long long> int_field(const Json& obj, const char* key);
// A number member (integer, float or raw number); no value when absent or not a number.
std::optional<double> number_field(const Json& obj, const char* key);
// A text member; no value when absent or not a string.
std::optional<std::string> text_field(const Json& obj, const char* key);

// Member `key` of an object if it has the wanted kind, else the fallback.
Json object_member(const Json& obj, const char* key);  // {} unless an object
Json array_member(const Json& obj, const char* key);   // [] unless an array
std::string text_member(const Json& obj, const char* key, const std::string& fallback = "");
long long int_member(const Json& obj, const char* key, long long fallback);
// A flag (`show`, the kinds of `show_dtc`): the integer the files hold, read as
// int_member reads it, or true / false as 1 / 0, as a hand-edited file may say.
long long flag_member(const Json& obj, const char* key, long long fallback);

}  // namespace diag
