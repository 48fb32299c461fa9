/*
 * Finds trouble-code descriptions by binary search in a constant sorted table. The Qt text
 * overload narrows its input to ASCII and passes it to the byte overload, so both give the same
 * answer.
 */
#include "pages/DTC_map.h"

#include <algorithm>
#include <array>

namespace diag {

namespace {

QString from_utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::size_t dtc_map_size() { return DTC_INFO_MAP.size(); }

const DtcEntry* find_dtc(std::string_view code) {
  // The search yields the first key not less than the code, which may be a different one, hence
  // the comparison after it. It relies on the table staying sorted by code.
  const auto it = std::ranges::lower_bound(DTC_INFO_MAP, code, {}, &DtcEntry::code);
  if (it == DTC_INFO_MAP.end() || it->code != code) return nullptr;
  return &*it;
}

QString dtc_description(std::string_view code) {
  const DtcEntry* entry = find_dtc(code);
  return from_utf8(entry ? entry->description : DTC_UNKNOWN_DESCRIPTION);
}

QString dtc_description(QStringView code) {
  // Every key is five ASCII characters; anything else cannot match, and a short
  // buffer spares the conversion an allocation.
  constexpr qsizetype kCodeLength = 5;
  if (code.size() != kCodeLength) return from_utf8(DTC_UNKNOWN_DESCRIPTION);
  std::array<char, kCodeLength> ascii{};
  for (qsizetype i = 0; i < kCodeLength; ++i) {
    const char16_t c = code[i].unicode();
    // Without this check the cast would drop the high byte, and U+0150 would pass for 'P' (0x50).
    if (c > 0x7F) return from_utf8(DTC_UNKNOWN_DESCRIPTION);
    ascii[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return dtc_description(std::string_view(ascii.data(), ascii.size()));
}

}  // namespace diag
