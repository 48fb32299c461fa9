#pragma once
// The built-in table of trouble-code descriptions shown on the DTC page.
//
// The table is constant data compiled into the program (generated from DTC_map.tsv at
// build time): complete before the first page is shown, never read from the device,
// never changed. Lookups match the code exactly: case-sensitive, no trimming, no prefix
// or group fallback. A code without an entry shows DTC_UNKNOWN_DESCRIPTION, which sends
// the user to the code's PDF document.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <span>
#include <string_view>

namespace diag {

struct DtcEntry {
  std::string_view code;         // five characters, e.g. "P0300", "U010A", "P21T0"
  std::string_view description;  // UTF-8, kept exactly as written (dashes, quotes, no-break spaces)
};

// Every entry, sorted by code in byte order, each code once.
extern const std::span<const DtcEntry> DTC_INFO_MAP;

inline constexpr std::string_view DTC_UNKNOWN_DESCRIPTION = "Please refer DTC Document";

std::size_t dtc_map_size();

// The entry stored under exactly this code, or nullptr.
const DtcEntry* find_dtc(std::string_view code);

// The description of exactly this code, or "Please refer DTC Document".
QString dtc_description(std::string_view code);
// The same for a code held as Qt text (as a DTC report's list carries it).
QString dtc_description(QStringView code);

}  // namespace diag
