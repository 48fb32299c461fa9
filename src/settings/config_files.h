#pragma once
// Access to the device's JSON files. Nothing is cached: each reader opens the file
// when it needs it. config.json is replaced atomically and durably, so a crash or
// power cut leaves either the old or the new file, never a truncated one.
#include "common/json_text.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace diag {

// Files on the device are put there by other programs (or by hand), so a path may
// name anything: a FIFO that never delivers, a device that never ends, a file of
// gigabytes. A device file is read only when it is a regular file (links followed)
// of at most this many bytes.
inline constexpr qint64 MAX_DEVICE_FILE_BYTES = 64 * 1024 * 1024;

// The whole content of the regular file at `path`, read without ever blocking on
// the open and without reading more than `max_bytes`, however the file changes
// meanwhile. No value when the file is missing, cannot be read, is no regular file
// or holds more than `max_bytes`; `error` (if given) then says why in one line.
std::optional<QByteArray> read_device_file(const QString& path, qint64 max_bytes = MAX_DEVICE_FILE_BYTES,
                                           QString* error = nullptr);

// Reads (through read_device_file) and parses a whole JSON file. No value on a
// file that cannot be read or text that is not JSON; `error` (if given) then says
// why in one line. Numbers that a double cannot hold are kept as raw numbers
// (parse_json_file), so that a rewrite carries them over as they were.
std::optional<Json> read_json_file(const QString& path, QString* error = nullptr);

// Same, but only a top-level object counts.
std::optional<Json> read_json_object(const QString& path, QString* error = nullptr);

// Writes the bytes to a temporary file beside `path`, fsyncs it, renames it over
// `path` and fsyncs the directory. The new file keeps the old one's permissions,
// and its owner and group as far as this process may give them. When `path` is a
// symbolic link (or a chain of them) the file at its end is replaced, in that
// file's directory, so the links stay; a dangling link's target is created. A
// loop of links, or something other than a regular file at the end, is refused.
// On any failure the previous file is left byte for byte as it was, the
// temporary file is removed and `error` says why.
bool write_file_atomic(const QString& path, const std::string& bytes, QString* error = nullptr);

// Read-modify-write of config.json: reads the object, lets `change` edit it (member
// order and unknown members stay as read), writes it in file form with `indent`.
// Fails (and writes nothing) when the file cannot be read or is not an object, or
// when `change` returns false.
bool modify_json_file(const QString& path, int indent, const std::function<bool(Json&)>& change,
                      QString* error = nullptr);

// ---- look-ups with the defaults of the file formats ----
// config.json
std::string engine_type(const Json& config);     // can_port.Engine_type, "" when absent
Json live_sensor_entries(const Json& config);    // live_page.sensors, [] when absent
Json engine_sensor_entries(const Json& config);  // the Engine_type section's sensors, []

// ecu_info.json
Json ecu_info_object(const Json& ecu_info);  // ECU_INFO, {} when absent
// LIVE_PIDS in file order: (name, value) pairs.
std::vector<std::pair<std::string, Json>> live_pids(const Json& ecu_info);

// version.json: SVER, "N/A" when absent (or the file cannot be read).
std::string software_version(const QString& version_path);

// workshop.json (optional): the workshop's own details at the head of a customer
// report, {"name": ..., "address": ..., "phone": ...}, each an optional text.
inline constexpr qint64 MAX_WORKSHOP_FILE_BYTES = 64 * 1024;
struct WorkshopDetails {
  QString name, address, phone;  // empty when not given (absent or null)
  bool empty() const { return name.isEmpty() && address.isEmpty() && phone.isEmpty(); }
};
// True with `out` filled, or empty when the file is absent; false with `error` set
// when it cannot be read (also a special file or one beyond the bound), is no JSON
// object or a member is neither a text nor null. `out` is then empty.
bool read_workshop(const QString& path, WorkshopDetails* out, QString* error = nullptr);

// log.json: the login's user name and password ("" when absent or unreadable).
struct LoginRecord {
  std::string usr;
  std::string pss;
};
LoginRecord read_login(const QString& log_path, QString* error = nullptr);

}  // namespace diag
