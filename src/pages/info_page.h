#pragma once
// The ECU information page: the ECU's identity from ecu_info.json and the device
// software version from version.json.
#include "common/device_paths.h"
#include "common/json_text.h"

namespace diag {

struct Form;

// Reads ecu_info.json and fills the page. Returns false (after logging) when the
// file is missing or unreadable; the page is then left as it was.
bool loadinfo(Form& form, const DevicePaths& paths);
// Fills the page from the ECU_INFO object and version.json.
void fillinfo(Form& form, const Json& ecu_info, const DevicePaths& paths);
// The start-up filling: loadinfo, or, when ecu_info.json cannot be read, the page
// as for an empty ECU_INFO (blank rows; the software version still shows).
void fill_info_at_start(Form& form, const DevicePaths& paths);

}  // namespace diag
