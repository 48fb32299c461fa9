#pragma once
// Every message the front-end sends or receives: the topics, the exact wire text of
// each command, and recognisers for what the two services send back.
#include "bus/publisher.h"
#include "common/json_text.h"

#include <optional>
#include <string>
#include <vector>

namespace diag::msg {

inline constexpr const char* TOPIC_APP_CMD = "dt/ui_to_app/cmd";
inline constexpr const char* TOPIC_APP_RESP = "dt/app_to_ui/resp";
inline constexpr const char* TOPIC_FOTA_CMD = "dt/ui_to_fota/cmd";
inline constexpr const char* TOPIC_FOTA_RESP = "dt/fota_to_ui/resp";

// Update service status codes.
inline constexpr int ECODE_SUCCESS = 200;
inline constexpr int ECODE_FAIL = 201;
inline constexpr int ECODE_INVALID_TIME = 100;
inline constexpr int ECODE_FAIL_TO_PARSE = 301;
inline constexpr int ECODE_TIME_SET_FAIL = 302;
inline constexpr int ECODE_DOWNLOAD_FAIL = 303;
inline constexpr int ECODE_CHECK_INTERNET_CON = 304;
inline constexpr int ECODE_CONTACT_MANUFAC = 305;
inline constexpr int ECODE_FILE_NOT_FOUND = 401;

// ---- commands to the diagnostic service (TOPIC_APP_CMD) ----
std::string stop_command();           // {"TYP": 1, "CMD": 3}
std::string start_command();          // {"TYP": 1, "CMD": 11}
std::string dtc_request();            // {"TYP": 1, "CMD": 1}
std::string live_data_request();      // {"TYP": 1, "CMD": 2}
std::string clear_dtc_command();      // {"TYP": 1, "CMD": 4}
std::string ecu_info_request();       // {"TYP": 1, "CMD": 7}
std::string settings_saved_notice();  // {"TYP": 1, "CMD": 10}
std::string bare_output_states();     // {"TYP": 2, "CMD": 1}
// {"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {"DO0": 1, ...}}}}
// states[i] is the value of DO{i}; anything but 0 is sent as 1.
std::string output_states(const std::vector<int>& states);
Json output_states_json(const std::vector<int>& states);

// ---- commands to the update service (TOPIC_FOTA_CMD) ----
std::string update_check_command();  // {"TYP": 4, "CMD": 1, "MSG": "CHKVER"}
std::string download_command();      // {"TYP": 4, "CMD": 2, "MSG": "STRTDOWNLD"}
std::string install_command();       // {"TYP": 4, "CMD": 3, "MSG": "INSTALL"}
std::string discard_command();       // {"TYP": 4, "CMD": 4, "MSG": "DELINSTALL"}

// Publishes a command on the diagnostic service's topic (QoS 0, not retained).
bool send_app(Publisher& pub, const std::string& payload);
// Publishes a command on the update service's topic (QoS 0, not retained).
bool send_fota(Publisher& pub, const std::string& payload);

// ---- messages of the diagnostic service (TOPIC_APP_RESP) ----
// `msg` of the DATA object; no value when the message is not an object, DATA is
// missing or not an object, or msg is missing / not a text.
std::optional<std::string> data_msg(const Json& message);
// True for a JSON object whose DATA is absent or an object (what the router acts on).
bool is_routable(const Json& message);
// True unless msg is one of "GOTECU", "MODEDETECTED", "GOTINFO".
bool is_ordinary(const Json& message);
bool is_ecu_status_report(const Json& message);  // TYP 1, CMD 0
bool is_dtc_report(const Json& message);         // TYP 1, CMD 1
bool is_live_data_report(const Json& message);   // TYP 1, CMD 2
// A live data report that is nothing else: no msg member in its DATA, so no
// notice rides on it. Only these may be replaced by a newer one before the GUI
// takes them.
bool is_replaceable_live_report(const Json& message);

// ---- replies of the update service (TOPIC_FOTA_RESP) ----
inline constexpr int OTA_VERSION = 1, OTA_DOWNLOAD = 2, OTA_INSTALL = 3, OTA_DISCARD = 4;
// `cmd` of a reply; no value when absent or not an integer.
std::optional<int> ota_cmd(const Json& reply);
// `status`; 0 when absent or not an integer.
int ota_status(const Json& reply);

}  // namespace diag::msg
