#include "records/live/recording_writer.h"

#include "common/file_io.h"
#include "common/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

constexpr int MAX_NAME_TRIES = 1000;

const QRegularExpression& recording_name() {
  static const QRegularExpression re(QStringLiteral(R"(^live-(\d{8}-\d{6})(?:-(\d{1,4}))?\.csv$)"));
  return re;
}

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

bool RecordingFolder::is_recording_name(const QString& name) { return recording_name().match(name).hasMatch(); }

std::vector<RecordingFolder::Entry> RecordingFolder::recordings(const QString& current) const {
  struct Keyed {
    QString stamp;
    int suffix;
    Entry entry;
  };
  std::vector<Keyed> found;
  const QString current_abs = current.isEmpty() ? QString() : QFileInfo(current).absoluteFilePath();
  const QFileInfoList infos = QDir(folder_).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
  for (const QFileInfo& info : infos) {
    const auto m = recording_name().match(info.fileName());
    if (!m.hasMatch() || !info.isFile() || info.absoluteFilePath() == current_abs) continue;
    const int suffix = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    found.push_back({m.captured(1), suffix, {info.absoluteFilePath(), info.size()}});
  }
  std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.suffix < b.suffix;
  });
  std::vector<Entry> out;
  out.reserve(found.size());
  for (auto& k : found) out.push_back(std::move(k.entry));
  return out;
}

qint64 RecordingFolder::prune(int keep_files, qint64 extra, const QString& current) const {
  const auto list = recordings(current);
  qint64 total = 0;
  for (const Entry& e : list) total += e.bytes;
  for (size_t i = 0; i < list.size(); ++i) {
    const bool too_many = static_cast<qint64>(list.size() - i) > keep_files;
    const bool too_big = total + extra > limits_.max_bytes;
    if (!too_many && !too_big) break;
    if (::unlink(QFile::encodeName(list[i].path).constData()) == 0) {
      total -= list[i].bytes;
      log_line(QStringLiteral("[LiveRecorder] Removed old recording %1").arg(list[i].path));
    } else {
      log_line(QStringLiteral("[LiveRecorder] Could not remove %1: %2").arg(list[i].path, errno_text(errno)));
    }
  }
  return total;
}

std::unique_ptr<RecordingWriter> RecordingWriter::create(const RecordingFolder& folder, const QString& base_name,
                                                         const QByteArray& header, FailureHandler on_failure,
                                                         QString* error) {
  int fd = -1;
  QString path;
  for (int n = 1; n <= MAX_NAME_TRIES && fd < 0; ++n) {
    path = folder.path() + QLatin1Char('/') + base_name + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) +
           QStringLiteral(".csv");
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
  std::unique_ptr<RecordingWriter> writer(new RecordingWriter(folder, path, fd, header.size(), std::move(on_failure)));
  writer->thread_ = std::thread(&RecordingWriter::run, writer.get());
  return writer;
}

RecordingWriter::RecordingWriter(const RecordingFolder& folder, QString path, int fd, qint64 header_bytes,
                                 FailureHandler on_failure)
    : folder_(folder), path_(std::move(path)), fd_(fd), file_bytes_(header_bytes), on_failure_(std::move(on_failure)) {
  others_bytes_ = 0;
  for (const auto& e : folder_.recordings(path_)) others_bytes_ += e.bytes;
}

RecordingWriter::~RecordingWriter() {
  if (thread_.joinable()) close();
}

bool RecordingWriter::submit(QByteArray bytes, std::vector<qsizetype> row_ends) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failed_ || closing_) return false;
    if (queued_bytes_ + bytes.size() > folder_.limits().backlog_bytes) return false;
    queued_bytes_ += bytes.size();
    queue_.push_back({std::move(bytes), std::move(row_ends)});
  }
  wake_.notify_one();
  return true;
}

std::pair<RecordingWriter::Failure, QString> RecordingWriter::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  return {failure_, failure_detail_};
}

void RecordingWriter::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) break;  // closing, and everything is written
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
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
  const bool failed = failed_;
  lock.unlock();
  ::close(fd_);
  fd_ = -1;
  if (failed && on_failure_) on_failure_(failure_, failure_detail_);
}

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
    auto fits = std::upper_bound(ends.begin(), ends.end(), max_bytes - file_bytes_);
    take = fits == ends.begin() ? 0 : *(fits - 1);
  }

  size_t reached = 0;
  int err = write_all(fd_, batch.bytes.constData(), static_cast<size_t>(take), &reached);
  const auto written = static_cast<qsizetype>(reached);
  auto complete = std::upper_bound(ends.begin(), ends.end(), written);
  const qsizetype kept = complete == ends.begin() ? 0 : *(complete - 1);
  if (err != 0 && written != kept) {
    // Never leave half a row behind.
    if (::ftruncate(fd_, file_bytes_ + kept) != 0)
      log_line(
          QStringLiteral("[LiveRecorder] Could not cut %1 back to its last row: %2").arg(path_, errno_text(errno)));
  }
  if (::fdatasync(fd_) != 0 && err == 0) err = errno;
  file_bytes_ += kept;
  rows_written_ += static_cast<long>(complete - ends.begin());

  if (err != 0) {
    failure_ = Failure::WriteFailed;
    failure_detail_ = errno_text(err);
    return false;
  }
  if (over) {
    failure_ = Failure::SizeLimit;
    return false;
  }
  return true;
}

}  // namespace diag
