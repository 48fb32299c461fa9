/*
 * Builds the JSON text of outgoing commands and classifies parsed incoming messages. Builders
 * funnel through two small helpers that fix the member set, and the send functions pass the
 * finished text to a Publisher. The recognisers keep no state; MQTTBridge uses one of them to
 * decide whether a waiting report may be replaced.
 */
#include "bus/messages.h"

#include "common/json_fields.h"

#include <limits>

namespace diag::msg {
namespace {

std::string typ_cmd(int typ, int cmd) { return to_wire(Json{{"TYP", typ}, {"CMD", cmd}}); }
std::string fota(int cmd, const char* text) { return to_wire(Json{{"TYP", 4}, {"CMD", cmd}, {"MSG", text}}); }

// The result points into `message`, so it is valid only while that object lives unchanged.
const Json* data_object(const Json& message) {
  if (!message.is_object()) return nullptr;
  auto it = message.find("DATA");
  if (it == message.end() || !it->is_object()) return nullptr;
  return &*it;
}

// An absent field yields an empty optional, which equals no number: a message without CMD does not
// pass for CMD 0.
bool typ_cmd_is(const Json& message, long long typ, long long cmd) {
  return message.is_object() && int_field(message, "TYP") == typ && int_field(message, "CMD") == cmd;
}

}  // namespace

std::string stop_command() { return typ_cmd(1, 3); }
std::string start_command() { return typ_cmd(1, 11); }
std::string dtc_request() { return typ_cmd(1, 1); }
std::string live_data_request() { return typ_cmd(1, 2); }
std::string clear_dtc_command() { return typ_cmd(1, 4); }
std::string ecu_info_request() { return typ_cmd(1, 7); }
std::string settings_saved_notice() { return typ_cmd(1, 10); }
std::string bare_output_states() { return typ_cmd(2, 1); }

// States {1, 0, 5} give DO0=1, DO1=0, DO2=1; an empty vector still sends DO as an empty object.
Json output_states_json(const std::vector<int>& states) {
  Json dos = Json::object();
  for (size_t i = 0; i < states.size(); ++i) dos["DO" + std::to_string(i)] = states[i] ? 1 : 0;
  return Json{{"TYP", 2},
              {"CMD", 1},
              {"DATA", Json{{"method", "status"}, {"params", Json{{"msgid", "do_val"}, {"DO", dos}}}}}};
}

std::string output_states(const std::vector<int>& states) { return to_wire(output_states_json(states)); }

std::string update_check_command() { return fota(1, "CHKVER"); }
std::string download_command() { return fota(2, "STRTDOWNLD"); }
std::string install_command() { return fota(3, "INSTALL"); }
std::string discard_command() { return fota(4, "DELINSTALL"); }

// The bus thread's start command does not go through here, because it is published retained with
// QoS 1.
bool send_app(Publisher& pub, const std::string& payload) { return pub.publish(TOPIC_APP_CMD, payload, 0, false); }
bool send_fota(Publisher& pub, const std::string& payload) { return pub.publish(TOPIC_FOTA_CMD, payload, 0, false); }

std::optional<std::string> data_msg(const Json& message) {
  const Json* data = data_object(message);
  if (!data) return std::nullopt;
  return text_field(*data, "msg");
}

// A DATA of null is present but not an object, so it is rejected.
bool is_routable(const Json& message) {
  if (!message.is_object()) return false;
  auto it = message.find("DATA");
  return it == message.end() || it->is_object();
}

bool is_ordinary(const Json& message) {
  const auto m = data_msg(message);
  return !(m && (*m == "GOTECU" || *m == "MODEDETECTED" || *m == "GOTINFO"));
}

bool is_ecu_status_report(const Json& message) { return typ_cmd_is(message, 1, 0); }
bool is_dtc_report(const Json& message) { return typ_cmd_is(message, 1, 1); }
bool is_live_data_report(const Json& message) { return typ_cmd_is(message, 1, 2); }

bool is_replaceable_live_report(const Json& message) {
  if (!is_live_data_report(message)) return false;
  const Json* data = data_object(message);
  // Tests presence, not type: a numeric msg also blocks replacement, although data_msg gives no
  // value for it.
  return !data || !data->contains("msg");
}

std::optional<int> ota_cmd(const Json& reply) {
  const auto c = int_field(reply, "cmd");
  // Checked before narrowing: 4294967297 could otherwise wrap to 1 and pass for OTA_VERSION.
  if (!c || *c < std::numeric_limits<int>::min() || *c > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*c);
}

int ota_status(const Json& reply) {
  const auto s = int_field(reply, "status");
  // Out-of-range values also become 0, which matches none of the ECODE constants.
  if (!s || *s < std::numeric_limits<int>::min() || *s > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*s);
}

}  // namespace diag::msg
