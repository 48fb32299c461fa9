#pragma once
// The ECU information page: the ECU's identity from ecu_info.json and the device
// software version from version.json.
#include "common/device_paths.h"
#include "common/json_text.h"

#include <QString>

#include <array>

class QPushButton;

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

// What the page shows, top to bottom: the six ECU rows, then the software version.
inline constexpr int INFO_PAGE_ROWS = 7;
std::array<QString, INFO_PAGE_ROWS> info_page_values(const Form& form);

// Adds "Reports" (btnReports) beside "Check Update", in the same look and height.
// It is kept out of the page's layout and follows Check Update wherever the layout
// puts it, so that Check Update and everything else on the page stay where they
// were. Returns the button (owned by the page); the caller connects it.
QPushButton* add_reports_button(Form& form);

}  // namespace diag
