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
//  * The folder keeps at most 200 report files; the oldest (by modification time)
//    go first, never the one just written.
//  * Everything from outside is drawn as plain text; each text is cut to 256
//    characters, and at most 1000 codes and 200 live values are listed (a line
//    says how many more there were).
#include "records/dtc/dtc_history.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace diag {

// The captions of the Information page's rows, in its order; the report lists the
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
  std::vector<LiveFigure> live;  // empty when the Live page had no values this run
};

struct ReportResult {
  QString path;        // where the report was written; empty when it was not
  QString copy_path;   // where it was copied; empty when it was not
  QString error;       // why it was not written
  QString medium;      // the medium chosen for the copy, if any
  QString copy_error;  // why the copy failed
  bool ok() const { return !path.isEmpty(); }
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

  ReportResult write(const ReportContent& content, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

  // The PDF itself (no file is touched).
  static QByteArray render(const ReportContent& content, const Limits& limits);
  // The VIN as it may appear in a file name, or "unknown".
  static QString file_vin(const std::optional<QString>& vin);
  // The first mount point of the table strictly under `media_dir` that is mounted
  // read-write and is a writable folder; empty when there is none.
  static QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir);

 private:
  void prune(const QString& keep) const;

  QString reports_dir_;
  QString media_dir_;
  QString mounts_path_;
  Limits limits_;
};

// What the Reports panel calls for "Export PDF": writes the report of an entry with
// the Information values and live figures the providers give at that moment, and
// returns the box text.
using ReportExport = std::function<QString(const DtcHistoryEntry&)>;
using InformationProvider = std::function<std::array<QString, INFORMATION_ROWS>()>;
using LiveFiguresProvider = std::function<std::vector<LiveFigure>()>;
ReportExport make_report_export(ReportWriter writer, InformationProvider information, LiveFiguresProvider live = {});

}  // namespace diag
