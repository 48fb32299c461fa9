#pragma once
// The DTC history: one JSON line per DTC report drawn and per clearing commanded,
// in {history_dir}/dtc-history.jsonl, the older lines in dtc-history.1.jsonl.
//
// A line, in wire form (", " and ": ", pure ASCII escapes), members in this order:
//   {"time": "2026-12-30T05:12:44Z", "event": "read", "vin": "MA3...", "ecu": "...",
//    "engine_type": "Jeep", "stored": ["P0300"], "pending": [], "permanent": []}
// vin, ecu and engine_type are JSON null when the device files do not hold them.
//
// Bounds (a report may carry thousands of codes, and the files come back from disk):
//  * a file takes at most 5000 lines or 4 MiB; the append that would pass either
//    bound first renames it to dtc-history.1.jsonl (replacing the older one), so the
//    history never holds more than two files' worth;
//  * one line is at most 256 KiB: each text is cut (codes to 64 characters, vin,
//    ecu and engine type to 256) and, if the line is still too long, the last codes
//    (permanent first, then pending, then stored) are left out and a log line says
//    how many;
//  * reading takes at most the last 8 MiB of each file and 10000 entries.
#include "common/device_paths.h"
#include "common/json_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace diag {

enum class DtcEvent { Read, Clear };
// "read" / "clear".
const char* dtc_event_text(DtcEvent event);

struct DtcHistoryEntry {
  QDateTime time;  // UTC, whole seconds
  DtcEvent event = DtcEvent::Read;
  std::optional<QString> vin;          // "VID" of ecu_info.json's ECU_INFO
  std::optional<QString> ecu;          // "ECUNM"
  std::optional<QString> engine_type;  // can_port.Engine_type of config.json
  QStringList stored, pending, permanent;

  qsizetype code_count() const { return stored.size() + pending.size() + permanent.size(); }
};

// Who the codes belong to, as the device files say at the moment of recording.
struct VehicleIdentity {
  std::optional<QString> vin, ecu, engine_type;
};
// From parsed files (either may be missing): a text or number becomes its text,
// anything else (absent, null, a list, an object) no value.
VehicleIdentity vehicle_identity(const std::optional<Json>& ecu_info, const std::optional<Json>& config);
// Reads ecu_info.json and config.json with the usual readers; a file that cannot
// be read gives no values, never a failure.
VehicleIdentity read_vehicle_identity(const QString& ecu_info_path, const QString& config_path);

// An entry stamped with `now` (cut to the second, in UTC).
DtcHistoryEntry make_history_entry(DtcEvent event, const VehicleIdentity& who, const QStringList& stored,
                                   const QStringList& pending, const QStringList& permanent,
                                   const QDateTime& now = QDateTime::currentDateTimeUtc());

// The entry's line (without the line break), within `max_bytes`.
QByteArray history_line(const DtcHistoryEntry& entry, qsizetype max_bytes = 256 * 1024);
// Reads one line back; no value (and `error` says why) for anything but a whole,
// well-formed entry.
std::optional<DtcHistoryEntry> parse_history_line(const QByteArray& line, QString* error = nullptr);

// One entry as a list shows it; the whole line is kept for the details, which are
// parsed when asked for, so that 10000 entries stay small.
struct HistoryItem {
  QDateTime time;
  DtcEvent event = DtcEvent::Read;
  std::optional<QString> vin;
  qsizetype code_count = 0;
  QByteArray line;

  DtcHistoryEntry entry() const;
  static HistoryItem from_entry(const DtcHistoryEntry& entry);
};

// The names of the two files in a history folder.
QString history_current_path(const QString& dir);  // dtc-history.jsonl
QString history_rotated_path(const QString& dir);  // dtc-history.1.jsonl

// Newest first, the entries of the history folder `dir`: the current file, then
// the rotated one. Whatever the files' sizes, at most the last `max_file_bytes`
// of each are read and `max_items` entries kept in all; damaged or partial lines
// are skipped and logged, and anything but a regular file is refused.
std::vector<HistoryItem> read_history(const QString& dir, qint64 max_file_bytes = 8 * 1024 * 1024,
                                      int max_items = 10000);

// Among entries newest first (as DtcHistory::read gives them): the first read of
// the clearing's vehicle recorded after that clearing, that is the oldest read of
// the same VIN newer than it in the list (an unknown VIN matches only an unknown
// one). When the clearing itself is not among them, a read of the same VIN stamped
// later than it stands in. No value when there is none.
std::optional<DtcHistoryEntry> first_read_after(const std::vector<HistoryItem>& newest_first,
                                                const DtcHistoryEntry& clearing);

class DtcHistory : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    int max_lines = 5000;
    qint64 max_file_bytes = 4 * 1024 * 1024;
    qsizetype max_line_bytes = 256 * 1024;
    int max_read_items = 10000;
  };

  // Uses paths.history_dir for the files and paths.ecu_info_json / config_json for
  // the identity of `record`.
  explicit DtcHistory(const DevicePaths& paths, QObject* parent = nullptr);
  DtcHistory(const DevicePaths& paths, Limits limits, QObject* parent = nullptr);

  // The codes of a report as the DTC page draws them (Read), or the codes shown at
  // the moment a clearing is commanded (Clear), with the vehicle's identity read now.
  bool record(DtcEvent event, const QStringList& stored, const QStringList& pending, const QStringList& permanent,
              QString* error = nullptr);
  // Appends one line (O_APPEND, then fsync), rotating first when a bound is reached.
  // On failure the file is left as it was before the call and `error` says why.
  // Whether a file is full follows from its size and, within the byte bound, its
  // lines: a file of any size costs no more than max_file_bytes read.
  bool append(const DtcHistoryEntry& entry, QString* error = nullptr);
  // Why the last append failed; empty before the first and after one that worked.
  const QString& unsaved_reason() const { return unsaved_; }

  // read_history of the folder within these limits (twice a file's bound each).
  std::vector<HistoryItem> read() const;
  // The first read after a clearing (first_read_after) in what read() gives: the
  // current and the rotated file, within the reader's bounds.
  std::optional<DtcHistoryEntry> first_read_after(const DtcHistoryEntry& clearing) const;

  QString current_path() const;  // dtc-history.jsonl
  QString rotated_path() const;  // dtc-history.1.jsonl
  const Limits& limits() const { return limits_; }

 signals:
  // Every line made, also when the disk could not take it: forwarded copies then
  // still reach the fleet.
  void recorded(const QByteArray& line);
  // unsaved_reason changed: an append failed (`reason`) or worked after one that
  // failed (empty).
  void unsaved_changed(const QString& reason);

 private:
  bool count_lines(int fd, qint64 size, QString* error);
  bool rotate(QString* error);
  void set_unsaved(const QString& reason);

  DevicePaths paths_;
  Limits limits_;
  // Lines of the current file, counted once and then kept; the file's identity
  // tells when someone else replaced it and the count must be taken again.
  qint64 lines_ = -1;
  quint64 counted_dev_ = 0, counted_ino_ = 0;
  QString unsaved_;
};

}  // namespace diag
