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
  if (token_overflows(token))
    return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  return negative ? -0.0 : 0.0;
}

Json raw_number(std::string_view token) {
  return Json::binary(std::vector<std::uint8_t>(token.begin(), token.end()), RAW_NUMBER_SUBTYPE);
}

// ---- what the library refuses although it is JSON ----
// The library's lexer stops at a \u escape of a lone surrogate and at a number
// beyond the range of a double before any handler sees them. A pass over the
// text finds both and, only where one occurs, the library reads a copy in which
// each is replaced: a lone surrogate by \ufffd, a number by the largest double
// of its sign. The pass tells string literals from number tokens and nothing
// more; the grammar is left to the library.

// RFC 8259 number grammar, for a whole token. Only a token that is a number is
// ever replaced, so that a text that is not JSON never becomes JSON.
bool is_number_token(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The characters a number token is made of.
bool in_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool beyond_double_range(std::string_view token) {
  // Without an exponent it takes more than 308 digits; most tokens stop here.
  if (token.size() <= 309 && token.find_first_of("eE") == std::string_view::npos) return false;
  if (!is_number_token(token)) return false;
  double d = 0;
  const auto res = std::from_chars(token.data(), token.data() + token.size(), d);
  return res.ec == std::errc::result_out_of_range && token_overflows(token);
}

// The four hex digits of a \u escape at `at`, or -1.
int escaped_unit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  unsigned unit = 0;  // unsigned: from_chars takes no sign then
  const auto res = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
  return res.ec == std::errc() && res.ptr == text.data() + at + 6 ? static_cast<int>(unit) : -1;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Prepared {
  bool changed = false;
  std::string text;  // the text with its replacements, when changed
  // Each replaced number: its place among all number tokens (the order in which
  // the parser reports numbers) and its text as it stood.
  std::vector<std::pair<size_t, std::string_view>> beyond_range;
};

Prepared prepare(std::string_view text) {
  Prepared out;
  size_t copied = 0;  // text before this offset is in out.text
  auto replace = [&](size_t at, size_t length, std::string_view with) {
    out.text.append(text.substr(copied, at - copied));
    out.text.append(with);
    copied = at + length;
    out.changed = true;
  };
  size_t numbers = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"';) {
        if (text[i] != '\\') {
          ++i;
          continue;
        }
        const int unit = escaped_unit(text, i);
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
          i += 12;
          continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) replace(i, 6, "\\ufffd");
        i += unit < 0 ? 2 : 6;  // an escaped quote or backslash goes with its backslash
      }
      ++i;
    } else if (c == '-' || is_digit(c)) {
      size_t end = i + 1;
      while (end < text.size() && in_number(text[end])) ++end;
      const std::string_view token = text.substr(i, end - i);
      if (beyond_double_range(token)) {
        out.beyond_range.emplace_back(numbers, token);
        replace(i, token.size(), c == '-' ? "-1.7976931348623157e308" : "1.7976931348623157e308");
      }
      ++numbers;
      i = end;
    } else {
      ++i;
    }
  }
  if (out.changed) out.text.append(text.substr(copied));
  return out;
}

enum class OutOfRange { Nearest, KeepText };

// Builds the ordered value from the library's parser events. Members are
// appended to their object and repeated keys merged when it closes, so no insert
// scans the members before it; nesting beyond MAX_JSON_DEPTH ends the parse.
class Builder {
 public:
  Builder(OutOfRange mode, const Prepared& prepared) : mode_(mode), beyond_range_(prepared.beyond_range) {}

  Json take() { return std::move(root_); }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(std::int64_t v) {
    ++numbers_;
    return put(v);
  }
  bool number_unsigned(std::uint64_t v) {
    ++numbers_;
    return put(v);
  }
  bool number_float(double v, const std::string& token) {
    const size_t ordinal = numbers_++;
    if (next_beyond_ < beyond_range_.size() && beyond_range_[next_beyond_].first == ordinal) {
      const std::string_view original = beyond_range_[next_beyond_++].second;
      return put(mode_ == OutOfRange::KeepText ? raw_number(original) : Json(v));
    }
    // An integer beyond 64 bits arrives here as a double, a number too small for a
    // double as zero; the token tells them apart from what a double holds.
    const bool integer = token.find_first_not_of("-0123456789") == std::string::npos;
    const bool underflow =
        v == 0 && token.substr(0, token.find_first_of("eE")).find_first_of("123456789") != std::string::npos;
    if (!integer && !underflow) return put(v);
    if (mode_ == OutOfRange::Nearest) return put(underflow && token[0] == '-' ? -0.0 : v);
    // The lexer writes the locale's decimal point into the token; a raw number
    // keeps the JSON one.
    std::string text = token;
    for (char& c : text)
      if (!in_number(c)) c = '.';
    return put(raw_number(text));
  }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t&) { return false; }  // not in a JSON text

  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& k) {
    frames_.back().members.emplace_back(std::move(k), Json());
    return true;
  }
  bool end_object() {
    Members members = std::move(frames_.back().members);
    frames_.pop_back();
    merge_repeated_keys(members);
    Json v = Json::object();
    v.get_ref<Json::object_t&>() =
        Json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return put(std::move(v));
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() {
    Json v = Json::array();
    v.get_ref<Json::array_t&>() = std::move(frames_.back().items);
    frames_.pop_back();
    return put(std::move(v));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool object;
    Members members;
    Json::array_t items;
  };

  bool open(bool object) {
    if (frames_.size() >= static_cast<size_t>(MAX_JSON_DEPTH)) return false;
    frames_.push_back(Frame{object, {}, {}});
    return true;
  }

  bool put(Json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().object) {
      frames_.back().members.back().second = std::move(v);
    } else {
      frames_.back().items.push_back(std::move(v));
    }
    return true;
  }

  const OutOfRange mode_;
  const std::vector<std::pair<size_t, std::string_view>>& beyond_range_;
  size_t next_beyond_ = 0;
  size_t numbers_ = 0;
  std::vector<Frame> frames_;
  Json root_;
};

std::optional<Json> read(std::string_view text, OutOfRange mode) {
  // The library's lexer takes a NUL byte as the end of the text and would read
  // "{}\0junk" as {}; JSON never holds a raw NUL, so such a text is refused here.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const Prepared prepared = prepare(text);
  const std::string_view input = prepared.changed ? std::string_view(prepared.text) : text;
  Builder builder(mode, prepared);
  if (!Json::sax_parse(input.data(), input.data() + input.size(), &builder)) return std::nullopt;
  return builder.take();
}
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

std::optional<Json> parse_json(std::string_view text) { return read(text, OutOfRange::Nearest); }

std::optional<Json> parse_json_file(std::string_view text) { return read(text, OutOfRange::KeepText); }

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
  if (is_raw_number(value))
    return QString::fromLatin1(raw_number_text(value).data(), static_cast<qsizetype>(raw_number_text(value).size()));
  if (value.is_null() || value.is_binary()) return QString();
  // Containers in wire form, with their characters as they are (no \u escapes on a screen).
  std::string out;
  append_wire(out, value, false);
  return QString::fromStdString(out);
}

QString visible_controls(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) c = QChar(QChar::ReplacementCharacter);
  }
  return out;
}

}  // namespace diag
