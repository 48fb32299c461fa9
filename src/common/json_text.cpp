#include "common/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace diag {
namespace {

void append_hex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
  out += buf;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point or U+FFFD for a
// malformed sequence and advances i past what it consumed.
char32_t next_code_point(const std::string& s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void append_string(std::string& out, const std::string& s, bool ascii = true) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          append_hex4(out, static_cast<unsigned>(cp));
        } else if (cp < 0x7F) {
          out += static_cast<char>(cp);
        } else if (!ascii) {
          out += QString::fromUcs4(&cp, 1).toStdString();
        } else if (cp < 0x10000) {
          append_hex4(out, static_cast<unsigned>(cp));
        } else {
          const char32_t v = cp - 0x10000;
          append_hex4(out, static_cast<unsigned>(0xD800 + (v >> 10)));
          append_hex4(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
  }
  out += '"';
}

void append_scalar(std::string& out, const Json& v, bool ascii = true) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += number_text(v.get<double>()); break;
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>(), ascii); break;
    case Json::value_t::binary:
      // A raw number goes back as it was read; no other binary value is ever read.
      if (is_raw_number(v)) {
        out += raw_number_text(v);
      } else {
        out += "null";
      }
      break;
    default: break;
  }
}

void append_wire(std::string& out, const Json& v, bool ascii = true) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      append_string(out, it.key(), ascii);
      out += ": ";
      append_wire(out, it.value(), ascii);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      append_wire(out, e, ascii);
    }
    out += ']';
  } else {
    append_scalar(out, v, ascii);
  }
}

void append_file(std::string& out, const Json& v, int indent, int level) {
  const std::string inner(static_cast<size_t>(indent * (level + 1)), ' ');
  const std::string outer(static_cast<size_t>(indent * level), ' ');
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      append_string(out, it.key());
      out += ": ";
      append_file(out, it.value(), indent, level + 1);
    }
    out += '\n';
    out += outer;
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      append_file(out, e, indent, level + 1);
    }
    out += '\n';
    out += outer;
    out += ']';
  } else {
    append_scalar(out, v);
  }
}

// ---------------- reading ----------------

using Members = std::vector<std::pair<std::string, Json>>;

// Gives a key that occurs more than once its first place and its last value, as
// an insert into an ordered object would, but without scanning the members before
// each one. Small objects compare every pair; larger ones sort the positions by
// key, which costs O(n log n) whatever the keys are (a hash table could be
// flooded with colliding keys).
void merge_repeated_keys(Members& members) {
  const size_t n = members.size();
  if (n < 2) return;
  std::vector<char> dropped(n, 0);
  bool any = false;
  constexpr size_t PAIRWISE_LIMIT = 8;
  if (n <= PAIRWISE_LIMIT) {
    for (size_t j = 1; j < n; ++j)
      for (size_t i = 0; i < j; ++i)
        if (!dropped[i] && members[i].first == members[j].first) {
          members[i].second = std::move(members[j].second);
          dropped[j] = 1;
          any = true;
          break;
        }
  } else {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&members](size_t a, size_t b) { return members[a].first < members[b].first; });
    for (size_t a = 0; a < n;) {
      size_t b = a + 1;
      while (b < n && members[order[b]].first == members[order[a]].first) ++b;
      if (b - a > 1) {
        // Stable: order[a] is the first occurrence, order[b - 1] the last.
        members[order[a]].second = std::move(members[order[b - 1]].second);
        for (size_t k = a + 1; k < b; ++k) dropped[order[k]] = 1;
        any = true;
      }
      a = b;
    }
  }
  if (!any) return;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (!dropped[i]) {
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
  members.resize(kept);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// True when a number token that a double cannot hold lies beyond the range
// rather than below it: the power of ten of its first significant digit is
// positive. Only asked about such tokens, whose power lies beyond ±300.
bool token_overflows(std::string_view token) {
  size_t i = token[0] == '-' ? 1 : 0;
  const size_t int_begin = i;
  while (i < token.size() && is_digit(token[i])) ++i;
  const auto int_digits = static_cast<long long>(i - int_begin);
  long long power = 0;  // of the first significant digit, before the exponent
  bool found = false;
  for (size_t k = int_begin; k < i && !found; ++k)
    if (token[k] != '0') {
      power = int_digits - 1 - static_cast<long long>(k - int_begin);
      found = true;
    }
  if (i < token.size() && token[i] == '.') {
    ++i;
    for (long long place = -1; i < token.size() && is_digit(token[i]); ++i, --place)
      if (!found && token[i] != '0') {
        power = place;
        found = true;
      }
  }
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    // Saturates: any exponent this large is out of range either way.
    for (; i < token.size(); ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + (token[i] - '0');
    if (negative) exponent = -exponent;
  }
  return found && power + exponent > 0;
}

// The double nearest to a valid number token: beyond the range the largest double
// of its sign, below it zero of its sign.
double nearest_double(std::string_view token) {
  double d = 0;
  const auto res = std::from_chars(token.data(), token.data() + token.size(), d);
  if (res.ec == std::errc()) return d;
  const bool negative = token[0] == '-';
  if (token_overflows(token)) return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  return negative ? -0.0 : 0.0;
}

Json raw_number(std::string_view token) {
  return Json::binary(std::vector<std::uint8_t>(token.begin(), token.end()), RAW_NUMBER_SUBTYPE);
}

enum class OutOfRange { Nearest, KeepText };

// A recursive-descent reader of one JSON text: each byte is read once, a member
// is appended to its object (repeated keys are merged when the object closes),
// and recursion is bounded by MAX_JSON_DEPTH.
class Reader {
 public:
  Reader(std::string_view text, OutOfRange mode) : p_(text.data()), end_(text.data() + text.size()), mode_(mode) {}

  std::optional<Json> document() {
    // A byte order mark at the very start is skipped, as most readers do.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    Json v;
    skip_space();
    if (!value(v, 0)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return v;
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!word("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!word("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!word("null")) return false;
        out = nullptr;
        return true;
      default: return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > MAX_JSON_DEPTH) return false;
    ++p_;
    Members members;
    skip_space();
    if (at('}')) {
      ++p_;
      out = Json::object();
      return true;
    }
    for (;;) {
      skip_space();
      if (!at('"')) return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (!at(':')) return false;
      ++p_;
      skip_space();
      Json v;
      if (!value(v, depth)) return false;
      members.emplace_back(std::move(key), std::move(v));
      skip_space();
      if (at(',')) {
        ++p_;
        continue;
      }
      if (!at('}')) return false;
      ++p_;
      break;
    }
    merge_repeated_keys(members);
    out = Json::object();
    out.get_ref<Json::object_t&>() =
        Json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return true;
  }

  bool array(Json& out, int depth) {
    if (depth > MAX_JSON_DEPTH) return false;
    ++p_;
    Json::array_t items;
    skip_space();
    if (at(']')) {
      ++p_;
      out = Json::array();
      return true;
    }
    for (;;) {
      skip_space();
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (at(',')) {
        ++p_;
        continue;
      }
      if (!at(']')) return false;
      ++p_;
      break;
    }
    out = Json::array();
    out.get_ref<Json::array_t&>() = std::move(items);
    return true;
  }

  // At the opening quote; appends the decoded text.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (!utf8_sequence(out)) {
        return false;
      }
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no
  // encoded surrogates, nothing beyond U+10FFFF), copied as it is.
  bool utf8_sequence(std::string& out) {
    const auto b0 = static_cast<unsigned char>(*p_);
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < len) return false;
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(p_[k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    out.append(p_, static_cast<size_t>(len));
    p_ += len;
    return true;
  }

  bool hex4(const char* at, char32_t& cp) const {
    if (end_ - at < 4) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(at[k]);
      if (h < 0) return false;
      cp = (cp << 4) | static_cast<char32_t>(h);
    }
    return true;
  }

  // At the backslash.
  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    char32_t cp = 0;
    if (!hex4(p_, cp)) return false;
    p_ += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && hex4(p_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
        p_ += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        cp = 0xFFFD;  // a high surrogate without its low half
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a low surrogate alone
    }
    append_utf8(out, cp);
    return true;
  }

  bool number(Json& out) {
    const char* start = p_;
    if (at('-')) ++p_;
    if (at('0')) {
      ++p_;
    } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (at('.')) {
      ++p_;
      integer = false;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (at('e') || at('E')) {
      ++p_;
      integer = false;
      if (at('+') || at('-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const std::string_view token(start, static_cast<size_t>(p_ - start));
    if (integer) {
      if (token[0] == '-') {
        std::int64_t i = 0;
        if (std::from_chars(token.data(), token.data() + token.size(), i).ec == std::errc()) {
          out = i;
          return true;
        }
      } else {
        std::uint64_t u = 0;
        if (std::from_chars(token.data(), token.data() + token.size(), u).ec == std::errc()) {
          out = u;
          return true;
        }
      }
      // Beyond 64 bits.
      if (mode_ == OutOfRange::KeepText) {
        out = raw_number(token);
        return true;
      }
    }
    double d = 0;
    if (std::from_chars(token.data(), token.data() + token.size(), d).ec == std::errc()) {
      out = d;
    } else if (mode_ == OutOfRange::KeepText) {
      out = raw_number(token);
    } else {
      out = nearest_double(token);
    }
    return true;
  }

  const char* p_;
  const char* const end_;
  const OutOfRange mode_;
};
}  // namespace

std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest digits that read back, in scientific form d.ddde±x.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string sign;
  if (mant[0] == '-') {
    sign = "-";
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // Fixed notation for exponents -4 .. 15, as a reader of the files expects.
  if (exp >= -4 && exp < 16) {
    std::string out;
    const int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return sign + out;
  }
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char ebuf[16];
  std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return sign + out + ebuf;
}

std::string to_wire(const Json& value) {
  std::string out;
  append_wire(out, value);
  return out;
}

std::string to_file(const Json& value, int indent) {
  std::string out;
  append_file(out, value, indent, 0);
  return out;
}

bool json_depth_within(const char* begin, const char* end, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (const char* p = begin; p != end; ++p) {
    const char c = *p;
    if (in_string) {
      if (c == '\\') {
        if (++p == end) break;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text) { return Reader(text, OutOfRange::Nearest).document(); }

std::optional<Json> parse_json_file(std::string_view text) { return Reader(text, OutOfRange::KeepText).document(); }

bool is_raw_number(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == RAW_NUMBER_SUBTYPE;
}

std::string_view raw_number_text(const Json& value) {
  if (!is_raw_number(value)) return {};
  const auto& bytes = value.get_binary();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<double> number_value(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (is_raw_number(value)) return nearest_double(raw_number_text(value));
  return std::nullopt;
}

QString display_text(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  if (is_raw_number(value)) return QString::fromLatin1(raw_number_text(value).data(), static_cast<qsizetype>(raw_number_text(value).size()));
  if (value.is_null() || value.is_binary()) return QString();
  // Containers in wire form, with their characters as they are (no \u escapes on a screen).
  std::string out;
  append_wire(out, value, false);
  return QString::fromStdString(out);
}

}  // namespace diag
