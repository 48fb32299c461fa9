/*
 * Reads single members of a JSON object by key, checking the kind before converting. The _field
 * functions return no value on a mismatch; the text, integer and flag _member functions build on
 * them and put the fallback in its place.
 */
#include "common/json_fields.h"

#include <cmath>
#include <limits>

namespace diag {

std::optional<long long> int_field(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  // A fraction, or a raw number of a file, by its value.
  if (const auto d = number_value(*it)) {
    // 3.0 gives 3, while 3.5 gives no value. The bound lies below the long long limit of about
    // 9.22e18, so the cast cannot overflow.
    if (std::isfinite(*d) && *d == std::floor(*d) && std::fabs(*d) < 9.0e18) return static_cast<long long>(*d);
  }
  return std::nullopt;
}

std::optional<double> number_field(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // A raw number beyond the range of a double, such as 1e400, comes back as the largest double,
  // not as infinity.
  return number_value(*it);
}

std::optional<std::string> text_field(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Returns a copy, so changing the result leaves obj as it was.
Json object_member(const Json& obj, const char* key) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_object()) return *it;
  }
  return Json::object();
}

Json array_member(const Json& obj, const char* key) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_array()) return *it;
  }
  return Json::array();
}

std::string text_member(const Json& obj, const char* key, const std::string& fallback) {
  return text_field(obj, key).value_or(fallback);
}

long long int_member(const Json& obj, const char* key, long long fallback) {
  return int_field(obj, key).value_or(fallback);
}

long long flag_member(const Json& obj, const char* key, long long fallback) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    // int_field() takes no booleans, so without this step true would end as the fallback.
    if (it != obj.end() && it->is_boolean()) return it->get<bool>() ? 1 : 0;
  }
  return int_member(obj, key, fallback);
}

}  // namespace diag
