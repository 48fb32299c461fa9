#pragma once
// The DTC report both DTC benchmarks draw: by default 300 codes, a third each
// stored, pending and permanent, most with a description in the built-in table.
#include "common/json_text.h"
#include "pages/DTC_map.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

constexpr int DTC_CODES = 300;

inline std::string dtc_code(int i) {
  const auto& map = diag::DTC_INFO_MAP;
  // Every tenth code has no entry.
  if (i % 10 == 9) {
    char code[8];
    std::snprintf(code, sizeof code, "P9%02dX", i % 90 + 10);
    return code;
  }
  return std::string(map[size_t(i * 7) % map.size()].code);
}

// The kind of code `i` of `n`: 0 stored, 1 pending, 2 permanent.
inline int dtc_kind(int i, int n) { return int(int64_t(i) * 3 / n); }

inline diag::Json dtc_report(int n = DTC_CODES) {
  diag::Json lists[3] = {diag::Json::array(), diag::Json::array(), diag::Json::array()};
  for (int i = 0; i < n; ++i) lists[dtc_kind(i, n)].push_back(dtc_code(i));
  return diag::Json{{"TYP", 1},
                    {"CMD", 1},
                    {"DATA", {{"STRDTC", lists[0]}, {"PNDDTC", lists[1]}, {"PRMDTC", lists[2]}}}};
}

}  // namespace bench
