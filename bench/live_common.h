#pragma once
// The live data reports both Live benchmarks use: 60 parameters whose value texts
// change width from one report to the next.
#include "common/json_text.h"

#include <QString>

#include <string>
#include <vector>

namespace bench {

constexpr int LIVE_PARAMS = 60;

inline std::string live_name(int i) {
  std::string name = std::to_string(100 + i);
  name.insert(name.begin(), 'P');
  return name;
}

// config.json with a live_page of LIVE_PARAMS shown entries.
inline diag::Json live_config() {
  diag::Json sensors = diag::Json::array();
  const char* units[] = {"%", "rpm", "km/h", "kPa", "\u00b0C", "V", "g/s", "s"};
  for (int i = 0; i < LIVE_PARAMS; ++i) {
    sensors.push_back({{"name", live_name(i)},
                       {"fname", QStringLiteral("Parameter %1").arg(i).toStdString()},
                       {"unit", units[i % 8]},
                       {"show", 1}});
  }
  return diag::Json{{"live_page", {{"sensors", sensors}}}};
}

// Report k: alternately short and long texts, integers and fractions.
inline diag::Json live_report(int k) {
  diag::Json data = diag::Json::object();
  for (int i = 0; i < LIVE_PARAMS; ++i) {
    if ((i + k) % 2 == 0)
      data[live_name(i)] = (k * 7 + i) % 10;
    else
      data[live_name(i)] = 1234.5 + k * 0.25 + i;
  }
  return diag::Json{{"TYP", 1}, {"CMD", 2}, {"DATA", data}};
}

// The texts the labels show for report k (for the bare baseline).
inline std::vector<QString> live_texts(int k) {
  const diag::Json r = live_report(k);
  const char* units[] = {"%", "rpm", "km/h", "kPa", "\u00b0C", "V", "g/s", "s"};
  std::vector<QString> out;
  for (int i = 0; i < LIVE_PARAMS; ++i)
    out.push_back(diag::display_text(r["DATA"][live_name(i)]) + " " + QString::fromUtf8(units[i % 8]));
  return out;
}

}  // namespace bench
