#pragma once
// "Export PDF": a report of one DTC history entry to hand to a customer, written
// with QPdfWriter into {reports_dir}/report-<VIN>-YYYYMMDD-HHMMSS.pdf (the time of
// writing, in UTC) and copied to the first writable removable medium mounted under
// {media_dir}.
//
//  * The VIN reaches the file name only when it is 1 to 32 characters of ASCII
//    letters, digits, '-' and '_' (blanks around it ignored); anything else, or no
//    VIN, gives "unknown". A VIN such as "../../x" thus never leaves the folder.
//  * A report never replaces a file: a name already taken gets "-2", "-3", ...
//  * It is written aside in the same folder (a hidden temporary), synced and only
//    then renamed to its name, so a crash never leaves a short PDF under a
//    report's name; temporaries left by a crash go at the next export.
//  * When the reports folder cannot take it, the copy to the medium is still
//    tried; the box says which of the two worked, and that a medium is
//    read-only when the only one is.
//  * The folder keeps at most 200 reports: only regular files named exactly as
//    reports are (a user's report-customer-signed.pdf or a link stays); the
//    oldest by the time in their names go first, the ones this run wrote only
//    when no other is left, never the one just written.
//  * Everything from outside is drawn as plain text; each text is cut to 256
//    characters, and at most 1000 codes (per list) and 200 live values are listed
//    (a line says how many more there were).
//  * Every page ends with "Page n of m"; a table's header repeats on each page it
//    continues on, and no page holds a single row of a table at its foot.
#include "common/dated_files.h"
#include "common/medium_copy.h"
#include "records/dtc/dtc_history.h"
#include "settings/config_files.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace diag {

// The report's captions for the Information page's rows, in the page's order
// (spelt as a customer reads them; the page keeps its own); the report lists the
// values the caller gives in the same order.
inline constexpr int INFORMATION_ROWS = 7;
extern const std::array<const char*, INFORMATION_ROWS> INFORMATION_CAPTIONS;

// One shown live parameter, each figure in the tile's display form.
struct LiveFigure {
  QString name;
  QString unit;
  QString last;
  QString min;
  QString max;
};

struct ReportContent {
  // The values of the Information page, in the order of INFORMATION_CAPTIONS (the
  // last is the device's software version, also shown under the title).
  std::array<QString, INFORMATION_ROWS> information;
  DtcHistoryEntry entry;
  std::vector<LiveFigure> live;             // empty when the Live page had no values this run
  std::optional<WorkshopDetails> workshop;  // the lines the report starts with; none: none
  // For a clearing: the first read of the same vehicle after it; none reads
  // "Not read again yet".
  std::optional<DtcHistoryEntry> after_clearing;
};

struct ReportResult {
  QString path;        // where the report was written; empty when it was not
  QString copy_path;   // where it was copied; empty when it was not
  QString error;       // why it was not written
  QString medium;      // the medium chosen for the copy, if any
  QString copy_error;  // why the copy failed
  bool ok() const { return !path.isEmpty(); }
  bool copied() const { return !copy_path.isEmpty(); }
  // The text of the box the user sees afterwards.
  QString message() const;
};

class ReportWriter {
 public:
  struct Limits {
    int max_reports = 200;
    int max_codes = 1000;
    int max_live = 200;
  };

  // `mounts_path` is the mount table to look for removable media in.
  ReportWriter(QString reports_dir, QString media_dir, QString mounts_path = QStringLiteral("/proc/self/mounts"));
  ReportWriter(QString reports_dir, QString media_dir, QString mounts_path, Limits limits);

  // The mount table to look for removable media in.
  void set_mounts_path(const QString& path) { mounts_path_ = path; }

  ReportResult write(const ReportContent& content, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

  // The PDF itself (no file is touched).
  static QByteArray render(const ReportContent& content, const Limits& limits);
  // The VIN as it may appear in a file name, or "unknown".
  static QString file_vin(const std::optional<QString>& vin);
  // The first mount point of the table strictly under `media_dir` that is mounted
  // read-write and is a writable folder; empty when there is none.
  static QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir);
  // The medium to copy to: the first writable one; else the first read-only one
  // (`read_only` set), so that the box can say so; empty when there is none.
  using Medium = diag::Medium;
  static Medium choose_medium(const QByteArray& mount_table, const QString& media_dir);

 private:
  QString reports_dir_;
  QString media_dir_;
  QString mounts_path_;
  Limits limits_;
  DatedFiles reports_;  // copies of the writer share what this run wrote
};

// What the Reports panel calls for "Export PDF": writes the report of an entry with
// the Information values and live figures the providers give at that moment, and
// returns the box text.
using ReportExport = std::function<QString(const DtcHistoryEntry&)>;
using InformationProvider = std::function<std::array<QString, INFORMATION_ROWS>()>;
using LiveFiguresProvider = std::function<std::vector<LiveFigure>()>;
using AfterClearingLookup = std::function<std::optional<DtcHistoryEntry>(const DtcHistoryEntry& clearing)>;
struct ReportExtras {
  QString workshop_json;               // read at each export; empty: no workshop lines
  AfterClearingLookup after_clearing;  // asked for a clearing's entry only
};
ReportExport make_report_export(ReportWriter writer, InformationProvider information, LiveFiguresProvider live = {},
                                ReportExtras extras = {});
// The workshop's details for a report from `path`: none when the file is absent or
// holds nothing; none with a log line when it is damaged or cannot be read.
std::optional<WorkshopDetails> report_workshop(const QString& path);

}  // namespace diag
