#pragma once
// Records every shown live parameter to a CSV file, one row per live data report.
//
// File: {folder}/live-YYYYMMDD-HHMMSS.csv, named after the UTC start time; the folder
// is made on first use. A file is never overwritten: it is created exclusively, and
// when that name exists already the next free of live-YYYYMMDD-HHMMSS-2.csv, -3, ...
// is taken. First line `time_s`, `utc` and `<display name> [<unit>]` per parameter
// in tile order (no brackets for an empty unit); then per report the seconds since
// the start with three decimals (monotonic), the wall-clock time of the same
// moment in UTC as ISO 8601 with milliseconds ("2026-12-30T13:45:01.123Z"; it
// follows the clock, so it may jump), and each value as the tile shows it without
// the unit, empty when the report lacks it. A cell (a header cell too) that a spreadsheet
// would take for a formula gets a leading ' (plain numbers such as -5 stay).
// RFC 4180: fields holding a comma, a quote, CR or LF are quoted with quotes
// doubled, and every line ends with CRLF, the last one too.
//
// Rows are buffered here and handed to a writer thread at least once a second
// (and when the buffer grows large), each batch written with fdatasync, so a crash
// or power cut loses at most the last second and a slow disk never holds up the
// live reports. Only complete rows are ever written; a write that fails half-way
// is cut back to the last complete row, so the file is a valid CSV up to the
// failure. The recording then stops with a reason, as it does when its file or
// folder disappears (checked at every batch) or when the disk falls too far
// behind.
//
// The folder is kept bounded: before a recording starts the oldest recordings go
// until there is room for one more below the file count, and while it grows the
// oldest others go to keep the folder's recordings under the byte limit. A
// recording that alone would pass the limit stops at its last row that fits. Only
// regular files named exactly like recordings count, and only those are ever
// removed (never a link); the oldest by the time in their names go first, the
// ones this run made only once no other is left (a clock set back must not make
// the newest look oldest).
//
// Stopping never waits for the disk: the writer finishes and closes the file on
// its own thread and stopped() follows; only the end of the run waits for it.
#include "common/json_text.h"
#include "records/live/live_trends.h"
#include "records/live/recording_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace diag {

class LiveRecorder : public QObject {
  Q_OBJECT
 public:
  enum class StopCause {
    Requested,    // "Stop"
    PageLeft,     // the user left the Live page
    Shutdown,     // the application quits (SIGTERM ends the event loop) or the recorder goes
    WriteFailed,  // a write failed (full disk, I/O error), or the disk fell too far behind
    Removed,      // the file or its folder was removed
    SizeLimit,    // the recording alone reached the folder's byte limit
    StartFailed,  // the folder or the file could not be made
  };
  Q_ENUM(StopCause)

  using Limits = RecordingLimits;

  explicit LiveRecorder(QString folder, QObject* parent = nullptr);
  LiveRecorder(QString folder, Limits limits, QObject* parent = nullptr);
  // Hands over what is buffered and waits for the writers to close their files
  // (no signal): the end of the run.
  ~LiveRecorder() override;

  // Starts recording `params` (tile order) at `now_ms` (monotonic milliseconds, as
  // later given to append()), named after `utc_start`. Returns false when the
  // file cannot be made; stopped(StartFailed, reason, "", 0) tells why.
  bool start(const std::vector<LiveParam>& params, qint64 now_ms,
             const QDateTime& utc_start = QDateTime::currentDateTimeUtc());
  // One report's DATA (ignored unless recording and an object), at `now_ms` on
  // the monotonic clock and `utc` on the wall clock, both read for this report.
  void append(const Json& data, qint64 now_ms, const QDateTime& utc);
  // Ends the recording at once (recording_changed(false)); the file is finished
  // and closed off this thread, without waiting for the disk, and stopped()
  // follows once it is. Nothing happens when no recording runs.
  void stop(StopCause cause = StopCause::Requested);

  bool recording() const { return writer_ != nullptr; }
  QString file_path() const { return path_; }
  // Rows that reached the file (so far, while recording or closing).
  long rows_written() const;
  const QString& folder() const { return folder_.path(); }

  // The reason shown to the user for a cause.
  QString reason_text(StopCause cause, const QString& detail = QString()) const;
  // A CSV field as RFC 4180 writes it (UTF-8), with a leading ' when the text
  // would start a spreadsheet formula (=, +, -, @, tab, CR) and is no plain number.
  static QByteArray csv_field(const QString& text);
  // -?[0-9]+(.[0-9]+)?([eE][+-]?[0-9]+)?, as a JSON number is shown.
  static bool is_plain_number(const QString& text);
  // The header line of `params`, CRLF included.
  static QByteArray header_line(const std::vector<LiveParam>& params);
  // The `utc` field of a row: "2026-12-30T13:45:01.123Z" (empty for an invalid time).
  static QByteArray utc_field(const QDateTime& utc);

 signals:
  void recording_changed(bool recording);
  // The recording ended (or could not start): why, which file it left ("" when
  // none) and the rows that file holds on disk. After stop() it comes once the
  // file is closed.
  void stopped(LiveRecorder::StopCause cause, const QString& reason, const QString& path, long rows);

 private:
  // Hands the buffered rows to the writer; stops the recording when it refuses.
  void hand_over();
  // Ends the recording on this side: the writer is asked to close and kept until
  // it has; `notify` sends recording_changed(false).
  void end_writer(StopCause cause, const QString& detail, bool notify = true);
  // A writer has closed its file (back on this thread): stopped() is sent.
  void writer_ended(quint64 generation, RecordingWriter::Failure failure, const QString& detail);

  struct Ending {
    std::unique_ptr<RecordingWriter> writer;
    quint64 generation;
    StopCause cause;
    QString detail;
    QString path;
  };

  RecordingFolder folder_;
  QTimer flush_timer_;
  std::vector<std::string> names_;
  std::unique_ptr<RecordingWriter> writer_;
  std::vector<Ending> ending_;  // stopped, still closing their files
  QString path_;
  qint64 start_ms_ = 0;
  QByteArray buffer_;
  std::vector<qsizetype> row_ends_;  // end offset of each buffered row
  long rows_written_ = 0;            // of the last recording, once it ended
  quint64 generation_ = 0;           // of the current recording
};

}  // namespace diag
