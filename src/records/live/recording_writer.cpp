/*
 * Puts recorded rows on disk from a thread of its own, so that callers never wait for the disk.
 * create() opens the file and writes the header on the caller's thread; after that submit() queues
 * rows, and run() joins what waits and passes it to write_batch(). close() lets the queue drain,
 * while a failed batch ends the thread at once. mu_ guards the queue, its byte count and the
 * closing and failed flags; the descriptor and file size belong to the thread while it runs.
 */
#include "records/live/recording_writer.h"

#include "common/file_io.h"
#include "common/log.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

constexpr int MAX_NAME_TRIES = 1000;

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

// The optional number in the pattern has to admit the suffixes create() adds, -2 up to -1000; more
// than four digits would not match.
RecordingFolder::RecordingFolder(QString folder, RecordingLimits limits)
    : files_(std::move(folder), QStringLiteral(R"(live-(?<stamp>[0-9]{8}-[0-9]{6})(?:-(?<n>[0-9]{1,4}))?\.csv)"),
             MAX_NAME_TRIES, QStringLiteral("[LiveRecorder]")),
      limits_(limits) {}

std::unique_ptr<RecordingWriter> RecordingWriter::create(const RecordingFolder& folder, const QString& base_name,
                                                         const QByteArray& header, EndHandler on_end, QString* error) {
  int fd = -1;
  QString path;
  for (int n = 1; n <= MAX_NAME_TRIES && fd < 0; ++n) {
    path = folder.path() + QLatin1Char('/') + base_name + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) +
           QStringLiteral(".csv");
    // O_EXCL makes an existing name fail with EEXIST, which moves on to the next suffix, so no
    // earlier recording is overwritten. Any other error ends the search.
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0 && errno != EEXIST) {
      *error = QStringLiteral("%1: %2").arg(path, errno_text(errno));
      return nullptr;
    }
  }
  if (fd < 0) {
    *error = QStringLiteral("no free name for %1").arg(base_name);
    return nullptr;
  }
  if (const int err = write_all(fd, header.constData(), static_cast<size_t>(header.size())); err != 0) {
    // Nothing of it is worth keeping: not even a complete header.
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
    *error = QStringLiteral("%1: %2").arg(path, errno_text(err));
    return nullptr;
  }
  std::unique_ptr<RecordingWriter> writer(new RecordingWriter(folder, path, fd, header.size(), std::move(on_end)));
  // Started last, once every field is set, because run() uses them straight away.
  writer->thread_ = std::thread(&RecordingWriter::run, writer.get());
  return writer;
}

RecordingWriter::RecordingWriter(const RecordingFolder& folder, QString path, int fd, qint64 header_bytes,
                                 EndHandler on_end)
    : folder_(folder), path_(std::move(path)), fd_(fd), file_bytes_(header_bytes), on_end_(std::move(on_end)) {
  folder_.written_by_this_run(path_);
  others_bytes_ = 0;
  for (const auto& e : folder_.recordings(path_)) others_bytes_ += e.bytes;
}

// Waits until the queued rows are written and on_end_ has returned. The writer must therefore not
// be destroyed from within on_end_, which runs on the very thread being joined.
RecordingWriter::~RecordingWriter() {
  if (!thread_.joinable()) return;
  close();
  thread_.join();
}

// Takes the whole block or, on false, nothing of it. row_ends are offsets into bytes just past
// each row and must ascend, since write_batch() searches them by bisection.
bool RecordingWriter::submit(QByteArray bytes, std::vector<qsizetype> row_ends) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_ || closing_) return false;
    // queued_bytes_ still includes the batch being written, so a slow disk counts against the
    // backlog too.
    if (queued_bytes_ + bytes.size() > folder_.limits().backlog_bytes) return false;
    queued_bytes_ += bytes.size();
    queue_.push_back({std::move(bytes), std::move(row_ends)});
  }
  wake_.notify_one();
  return true;
}

void RecordingWriter::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  wake_.notify_one();
}

void RecordingWriter::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) break;  // closing, and everything is written
    // Everything that waits, as one batch with one sync.
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    while (!queue_.empty()) {
      const qsizetype offset = batch.bytes.size();
      batch.bytes += queue_.front().bytes;
      // Row ends are shifted to their place in the joined batch: after 100 bytes, an end at 40
      // becomes 140.
      for (const qsizetype end : queue_.front().row_ends) batch.row_ends.push_back(offset + end);
      queue_.pop_front();
    }
    // The lock is released during the disk work so that submit() can go on queueing.
    lock.unlock();
    const bool ok = write_batch(batch);
    lock.lock();
    queued_bytes_ -= batch.bytes.size();
    if (!ok) {
      failed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
      break;
    }
  }
  const Failure failure = failure_;
  const QString detail = failure_detail_;
  lock.unlock();
  ::close(fd_);
  fd_ = -1;
  // Runs on the writer thread, after the file is closed and without mu_ held, so the handler may
  // call close() or submit() without a deadlock.
  if (on_end_) on_end_(failure, detail);
}

// Writing to a deleted file still succeeds through the open descriptor, so the link count is
// checked. Comparing inode and device also catches a file that was moved away or replaced under
// the same name.
bool RecordingWriter::file_still_there() const {
  struct stat open_st {};
  struct stat path_st {};
  if (::fstat(fd_, &open_st) != 0 || open_st.st_nlink == 0) return false;
  if (::stat(QFile::encodeName(path_).constData(), &path_st) != 0) return false;
  return path_st.st_ino == open_st.st_ino && path_st.st_dev == open_st.st_dev;
}

bool RecordingWriter::write_batch(const Batch& batch) {
  if (!file_still_there()) {
    failure_ = Failure::Removed;
    return false;
  }
  const auto& ends = batch.row_ends;
  qsizetype take = batch.bytes.size();
  const qint64 max_bytes = folder_.limits().max_bytes;
  if (take > 0 && others_bytes_ + file_bytes_ + take > max_bytes)
    others_bytes_ = folder_.prune(folder_.limits().max_files - 1, file_bytes_ + take, path_);
  bool over = false;
  if (file_bytes_ + take > max_bytes) {
    // This recording alone passes the limit: keep the rows that fit, then stop.
    over = true;
    // With 100 bytes of room and rows ending at 40, 90 and 130, the search stops at 130 and 90
    // bytes are taken. If not even the first row fits, nothing is.
    auto fits = std::upper_bound(ends.begin(), ends.end(), max_bytes - file_bytes_);
    take = fits == ends.begin() ? 0 : *(fits - 1);
  }

  size_t reached = 0;
  int err = write_all(fd_, batch.bytes.constData(), static_cast<size_t>(take), &reached);
  const auto written = static_cast<qsizetype>(reached);
  auto complete = std::upper_bound(ends.begin(), ends.end(), written);
  // Only whole rows count: 100 bytes written with ends at 40, 90 and 130 keep 90 bytes and 2 rows.
  const qsizetype kept = complete == ends.begin() ? 0 : *(complete - 1);
  if (err != 0 && written != kept) {
    // Never leave half a row behind.
    if (::ftruncate(fd_, file_bytes_ + kept) != 0)
      log_line(
          QStringLiteral("[LiveRecorder] Could not cut %1 back to its last row: %2").arg(path_, errno_text(errno)));
  }
  // Synced even after a failed write, for the sake of the rows that were kept; the write's own
  // error takes precedence over one from the sync.
  if (::fdatasync(fd_) != 0 && err == 0) err = errno;
  file_bytes_ += kept;
  rows_written_ += static_cast<long>(complete - ends.begin());

  if (err != 0) {
    failure_ = Failure::WriteFailed;
    failure_detail_ = errno_text(err);
    return false;
  }
  // Reported only now, when the rows that still fit have been written and synced.
  if (over) {
    failure_ = Failure::SizeLimit;
    return false;
  }
  return true;
}

}  // namespace diag
