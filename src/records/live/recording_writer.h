#pragma once
// The file side of a live recording, on a thread of its own: a disk that takes a
// quarter of a second to sync must not hold up the live reports, nor the end of a
// recording: nothing on the caller's side ever waits for the disk. It writes the
// rows handed to it, what waits at once followed by one fdatasync (so a slow disk
// takes larger batches rather than falling behind); a batch that fails part-way
// is cut back to its last complete row; a file that has gone (unlinked, or its
// folder removed or renamed) is noticed at every batch, since writes to it would
// still succeed. It keeps the folder's recordings within the byte limit by
// removing the oldest others, and stops at the last row that fits when the file
// alone would pass it.
#include "common/dated_files.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace diag {

struct RecordingLimits {
  int max_files = 200;
  qint64 max_bytes = 500LL * 1024 * 1024;
  int flush_ms = 1000;
  qsizetype buffer_bytes = 256 * 1024;        // handed over at once beyond this
  qsizetype backlog_bytes = 8 * 1024 * 1024;  // handed over but not yet written
};

// The recordings of a folder, and their removal oldest first (DatedFiles: only
// regular files named exactly like recordings, by the time in the name, this
// run's own last). Copies share what this run wrote.
class RecordingFolder {
 public:
  RecordingFolder(QString folder, RecordingLimits limits);
  // True for live-YYYYMMDD-HHMMSS.csv and live-YYYYMMDD-HHMMSS-N.csv.
  bool is_recording_name(const QString& name) const { return files_.matches(name); }
  using Entry = DatedFiles::Entry;
  // Regular files named like recordings, except `current`, the first to go first.
  std::vector<Entry> recordings(const QString& current = QString()) const { return files_.files(current); }
  // Removes the first of them until at most `keep_files` remain and their bytes
  // plus `extra` are within the limit. Returns the bytes that remain.
  qint64 prune(int keep_files, qint64 extra, const QString& current = QString()) const {
    return files_.prune(keep_files, limits_.max_bytes, extra, current);
  }
  // A recording this run made.
  void written_by_this_run(const QString& path) const { files_.written_by_this_run(path); }
  const QString& path() const { return files_.folder(); }
  const RecordingLimits& limits() const { return limits_; }

 private:
  DatedFiles files_;
  RecordingLimits limits_;
};

class RecordingWriter {
 public:
  enum class Failure { None, WriteFailed, Removed, SizeLimit };
  // Called on the writer's thread, once, as its last step: the file is closed and
  // the writing has ended, after close() or by a failure (None after close()).
  using EndHandler = std::function<void(Failure, const QString& detail)>;

  // Makes the file (exclusively: never over another) with its header line and
  // starts the thread. On failure returns nullptr and says why in `error`.
  static std::unique_ptr<RecordingWriter> create(const RecordingFolder& folder, const QString& base_name,
                                                 const QByteArray& header, EndHandler on_end, QString* error);
  // Closes as close() does and waits for the thread. Only for the end of the run
  // (or once the end handler has run, when there is nothing left to wait for).
  ~RecordingWriter();

  // Hands over complete rows (`row_ends`: the end offset of each). An empty batch
  // only checks that the file is still there. False, and nothing is taken, once
  // the writing has failed, is closing or too much waits already.
  bool submit(QByteArray bytes, std::vector<qsizetype> row_ends);
  // Asks the thread to write everything handed over, sync and close the file and
  // end; returns at once. The end handler follows.
  void close();

  const QString& path() const { return path_; }
  long rows_written() const { return rows_written_.load(); }

 private:
  struct Batch {
    QByteArray bytes;
    std::vector<qsizetype> row_ends;
  };
  RecordingWriter(const RecordingFolder& folder, QString path, int fd, qint64 header_bytes, EndHandler on_end);
  void run();
  // Writes one batch; false (with failure_ set) when the writing must end.
  bool write_batch(const Batch& batch);
  bool file_still_there() const;

  RecordingFolder folder_;
  const QString path_;
  int fd_;
  qint64 file_bytes_;    // written, on the writer thread only
  qint64 others_bytes_;  // the folder's other recordings, on the writer thread only
  EndHandler on_end_;
  std::atomic<long> rows_written_{0};

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Batch> queue_;
  qsizetype queued_bytes_ = 0;
  bool closing_ = false;
  bool failed_ = false;
  Failure failure_ = Failure::None;
  QString failure_detail_;
  std::thread thread_;
};

}  // namespace diag
