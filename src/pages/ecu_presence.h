#pragma once
// Whether an ECU is connected, as the diagnostic service's status reports say:
// the one copy of the flag for the whole run. The router owns it and writes it;
// the DTC page and the ECU indicator read it.

#include <optional>

namespace diag {

class EcuPresence {
 public:
  // 0 an ECU is connected, 1 none is; any other value is invalid.
  void set(int flag) { flag_ = flag; }
  // The flag, or `until_reported` while no report has set it. The two readers
  // differ there: the indicator shows no ECU, the DTC page assumes one.
  int get(int until_reported) const { return flag_.value_or(until_reported); }

 private:
  std::optional<int> flag_;
};

}  // namespace diag
