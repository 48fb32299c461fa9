/*
 * Records live values as CSV, one file per recording, in a folder whose recordings are held to a
 * file count and a total size. start() removes old recordings, creates the file and syncs its
 * header. append() then only adds rows to a memory buffer, which the timer, a full buffer or
 * stop() hands to flush(). flush() is the one place where rows reach the disk, and it ends the
 * recording itself through finish() when the file is gone, a write fails or the size limit is
 * reached. Callers must therefore look at recording() or flush()'s result before they go on using
 * the file.
 */
#include "records/live_recorder.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

// The highest suffix is thus -1000, which still fits the four digits that recording_name()
// accepts. With five digits, others() would no longer see the files and prune() could not remove
// them.
constexpr int MAX_NAME_TRIES = 1000;

const QRegularExpression& recording_name() {
  // Group 1 is the start stamp, group 2 the optional clash suffix. Files with other names are
  // neither counted nor deleted, so a change here must go together with the name built in start().
  static const QRegularExpression re(QStringLiteral(R"(^live-(\d{8}-\d{6})(?:-(\d{1,4}))?\.csv$)"));
  return re;
}

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Writes all of [data, data + size) unless the system refuses; returns 0 or the
// errno of the refusal, with `written` the bytes that did reach the file.
int write_all(int fd, const char* data, qsizetype size, qsizetype& written) {
  written = 0;
  while (written < size) {
    // A write may take only part of the bytes, so the loop resumes after what was accepted.
    const ssize_t n = ::write(fd, data + written, static_cast<size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no errno: treated as a full disk, since trying again could loop forever.
    if (n == 0) return ENOSPC;
    written += n;
  }
  return 0;
}

QString size_text(qint64 bytes) {
  constexpr qint64 MIB = 1024 * 1024;
  // 52428800 gives "50 MiB", 1500000 gives "1500000 bytes", so a limit is never shown rounded.
  return bytes % MIB == 0 ? QStringLiteral("%1 MiB").arg(bytes / MIB) : QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

LiveRecorder::LiveRecorder(QString folder, QObject* parent) : LiveRecorder(std::move(folder), Limits{}, parent) {}

LiveRecorder::LiveRecorder(QString folder, Limits limits, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), limits_(limits) {
  flush_timer_.setInterval(limits_.flush_ms);
  connect(&flush_timer_, &QTimer::timeout, this, [this] { flush(); });
  // SIGTERM ends the event loop normally: the recording ends with it, complete.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { stop(StopCause::Shutdown); });
}

// Saves the buffered rows without emitting signals, as receivers should not be called by an object
// being destroyed. When flush() returns false, finish() has already closed the file.
LiveRecorder::~LiveRecorder() {
  if (!recording()) return;
  const QSignalBlocker quiet(this);
  if (flush()) close_file();
}

// Quotes a field only when it holds a comma, a quote or a line break: a"b becomes "a""b". The
// inner quotes are doubled before the outer ones go on, or those would be doubled too.
QByteArray LiveRecorder::csv_field(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n')) return bytes;
  bytes.replace('"', "\"\"");
  return '"' + bytes + '"';
}

QByteArray LiveRecorder::header_line(const std::vector<LiveParam>& params) {
  QByteArray line = "time_s";
  for (const LiveParam& p : params) {
    line += ',';
    // Gives for example "Speed [km/h]". Both texts go in with one arg() call, so a "%2" inside a
    // name stays as it is.
    line += csv_field(p.unit.isEmpty() ? p.display_name : QStringLiteral("%1 [%2]").arg(p.display_name, p.unit));
  }
  return line + "\r\n";
}

bool LiveRecorder::is_recording_name(const QString& name) { return recording_name().match(name).hasMatch(); }

// `detail` shows up only in the WriteFailed and StartFailed texts; the other causes ignore it.
QString LiveRecorder::reason_text(StopCause cause, const QString& detail) const {
  switch (cause) {
    case StopCause::Requested: return QStringLiteral("The recording was stopped.");
    case StopCause::PageLeft: return QStringLiteral("The Live page was left.");
    case StopCause::Shutdown: return QStringLiteral("The application is closing.");
    case StopCause::WriteFailed: return QStringLiteral("Writing the file failed: %1.").arg(detail);
    case StopCause::Removed: return QStringLiteral("The file or its folder was removed.");
    case StopCause::SizeLimit:
      return QStringLiteral("The recordings reached their limit of %1.").arg(size_text(limits_.max_bytes));
    case StopCause::StartFailed: return QStringLiteral("The recording could not start: %1.").arg(detail);
  }
  return QString();
}

std::vector<LiveRecorder::Entry> LiveRecorder::others() const {
  struct Keyed {
    QString stamp;
    int suffix;
    Entry entry;
  };
  std::vector<Keyed> found;
  const QFileInfoList infos = QDir(folder_).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
  for (const QFileInfo& info : infos) {
    const auto m = recording_name().match(info.fileName());
    // The current recording is left out by its path, so neither the totals nor prune() touch it.
    if (!m.hasMatch() || !info.isFile() || info.absoluteFilePath() == QFileInfo(path_).absoluteFilePath()) continue;
    // A file without a suffix is the first of its second and counts as 1; start() numbers the next
    // one 2. Compared as numbers, 10 comes after 2.
    const int suffix = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    found.push_back({m.captured(1), suffix, {info.absoluteFilePath(), info.size()}});
  }
  // Oldest first: by start time, then by the suffix a clash added.
  std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
    // The stamp has a fixed width with the year first, so text order is time order.
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.suffix < b.suffix;
  });
  std::vector<Entry> out;
  out.reserve(found.size());
  for (auto& k : found) out.push_back(std::move(k.entry));
  return out;
}

// Deletes the oldest recordings until at most `keep_files` are left and their bytes plus `extra`
// fit the limit. Returns the bytes the others still hold.
qint64 LiveRecorder::prune(int keep_files, qint64 extra) {
  const auto list = others();
  qint64 total = 0;
  for (const Entry& e : list) total += e.bytes;
  for (size_t i = 0; i < list.size(); ++i) {
    // With 4 files and keep_files 2, 4 and then 3 exceed 2, so two files go and the loop ends at
    // the third unless the size still demands more.
    const bool too_many = static_cast<qint64>(list.size() - i) > keep_files;
    const bool too_big = total + extra > limits_.max_bytes;
    if (!too_many && !too_big) break;
    if (::unlink(QFile::encodeName(list[i].path).constData()) == 0) {
      // Only a successful removal lowers the total; after a failure the size test moves on to the
      // next oldest file.
      total -= list[i].bytes;
      log_line(QStringLiteral("[LiveRecorder] Removed old recording %1").arg(list[i].path));
    } else {
      log_line(QStringLiteral("[LiveRecorder] Could not remove %1: %2").arg(list[i].path, errno_text(errno)));
    }
  }
  return total;
}

// A second call during a recording changes nothing and returns true. The members describing the
// recording are set only once the header is on disk, so a failed start leaves no open file behind.
bool LiveRecorder::start(const std::vector<LiveParam>& params, qint64 now_ms, const QDateTime& utc_start) {
  if (recording()) return true;
  auto fail = [&](const QString& detail) {
    const QString reason = reason_text(StopCause::StartFailed, detail);
    log_line(QStringLiteral("[LiveRecorder] %1").arg(reason));
    emit stopped(StopCause::StartFailed, reason, QString());
    return false;
  };
  if (!QDir().mkpath(folder_) || !QFileInfo(folder_).isDir())
    return fail(QStringLiteral("cannot create the folder %1").arg(folder_));

  const QByteArray header = header_line(params);
  // Without this the previous recording would still count as the current one, and prune() would
  // pass over it.
  path_.clear();
  // Room for this one among the files; the bytes are watched as it grows.
  prune(limits_.max_files - 1, header.size());

  const QString base = QStringLiteral("live-") + utc_start.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  int fd = -1;
  QString path;
  for (int n = 1; n <= MAX_NAME_TRIES && fd < 0; ++n) {
    path = folder_ + QLatin1Char('/') + base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) +
           QStringLiteral(".csv");
    // O_EXCL checks and creates in one step, so an existing recording is never overwritten. Only a
    // taken name leads to the next suffix; other errors end the start.
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) return fail(QStringLiteral("%1: %2").arg(path, errno_text(errno)));
  }
  if (fd < 0) return fail(QStringLiteral("no free name for %1").arg(base));

  qsizetype written = 0;
  int err = write_all(fd, header.constData(), header.size(), written);
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (err != 0) {
    // Nothing of it is worth keeping: not even a complete header.
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
    return fail(QStringLiteral("%1: %2").arg(path, errno_text(err)));
  }

  fd_ = fd;
  path_ = path;
  names_.clear();
  // Same order as the header's columns; append() relies on it to put each value under its title.
  for (const LiveParam& p : params) names_.push_back(p.name);
  start_ms_ = now_ms;
  file_bytes_ = header.size();
  others_bytes_ = 0;
  // Needs path_ set above: the new file's bytes are in file_bytes_ and would otherwise be counted
  // twice.
  for (const Entry& e : others()) others_bytes_ += e.bytes;
  rows_written_ = 0;
  buffer_.clear();
  row_ends_.clear();
  flush_timer_.start();
  log_line(QStringLiteral("[LiveRecorder] Recording to %1").arg(path_));
  emit recording_changed(true);
  return true;
}

void LiveRecorder::append(const Json& data, qint64 now_ms) {
  if (!recording() || !data.is_object()) return;
  // A clock value before the start gives time 0, not a negative one.
  const qint64 ms = std::max<qint64>(now_ms - start_ms_, 0);
  char time[32];
  // 65042 ms becomes "65.042"; whole-number arithmetic keeps the milliseconds exact.
  std::snprintf(time, sizeof time, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  buffer_ += time;
  for (const std::string& name : names_) {
    buffer_ += ',';
    auto it = data.find(name);
    // A parameter missing from `data` leaves its cell empty, so later columns stay in place.
    if (it != data.end()) buffer_ += csv_field(display_text(*it));
  }
  buffer_ += "\r\n";
  // Each entry is the offset in buffer_ just past a row, in rising order; flush() searches these
  // to cut between rows.
  row_ends_.push_back(buffer_.size());
  if (buffer_.size() >= limits_.buffer_bytes) flush();
}

bool LiveRecorder::file_still_there() const {
  struct stat open_st {};
  struct stat path_st {};
  if (::fstat(fd_, &open_st) != 0 || open_st.st_nlink == 0) return false;
  if (::stat(QFile::encodeName(path_).constData(), &path_st) != 0) return false;
  // Another file may have taken the name since, so the inode and device must match the open
  // descriptor's.
  return path_st.st_ino == open_st.st_ino && path_st.st_dev == open_st.st_dev;
}

// Returns true only while the recording goes on; false means that there was none or that this call
// ended it.
bool LiveRecorder::flush() {
  if (!recording()) return false;
  // A write to an unlinked file still succeeds, so the file's presence is checked
  // rather than trusted.
  if (!file_still_there()) {
    finish(StopCause::Removed, QString());
    return false;
  }
  if (buffer_.isEmpty()) return true;

  qsizetype take = buffer_.size();
  // others_bytes_ is kept between flushes, so the folder is listed again only when the limit would
  // be passed.
  if (others_bytes_ + file_bytes_ + take > limits_.max_bytes)
    others_bytes_ = prune(limits_.max_files - 1, file_bytes_ + take);
  bool over = false;
  if (file_bytes_ + take > limits_.max_bytes) {
    // This recording alone passes the limit: keep the rows that fit, then stop.
    over = true;
    const qint64 room = limits_.max_bytes - file_bytes_;
    // With 100 bytes of room and rows ending at 40, 80 and 120, the search stops at 120 and take
    // becomes 80. A row that ends exactly at the limit still fits.
    auto fits = std::upper_bound(row_ends_.begin(), row_ends_.end(), room);
    take = fits == row_ends_.begin() ? 0 : *(fits - 1);
  }

  qsizetype written = 0;
  int err = write_all(fd_, buffer_.constData(), take, written);
  auto complete = std::upper_bound(row_ends_.begin(), row_ends_.end(), written);
  // After a short write, only whole rows count as kept: 100 bytes written with ends 40, 80 and 120
  // keep 80.
  const qsizetype kept = complete == row_ends_.begin() ? 0 : *(complete - 1);
  if (err != 0 && written != kept) {
    // Never leave half a row behind.
    if (::ftruncate(fd_, file_bytes_ + kept) != 0)
      log_line(QStringLiteral("[LiveRecorder] Could not cut %1 back to its last row: %2").arg(path_, errno_text(errno)));
  }
  // Also synced after a failed write, to save the rows that are complete; the first error stays
  // the reported one.
  if (::fdatasync(fd_) != 0 && err == 0) err = errno;
  file_bytes_ += kept;
  rows_written_ += static_cast<long>(complete - row_ends_.begin());
  buffer_.remove(0, kept);
  row_ends_.erase(row_ends_.begin(), complete);
  // Offsets count from the start of buffer_: once 80 bytes are removed, an end at 120 becomes 40.
  for (auto& end : row_ends_) end -= kept;

  if (err != 0) {
    finish(StopCause::WriteFailed, errno_text(err));
    return false;
  }
  if (over) {
    finish(StopCause::SizeLimit, QString());
    return false;
  }
  return true;
}

// Drops whatever is still buffered, so rows worth keeping must be flushed first. path_ stays set,
// because finish() reports it afterwards.
void LiveRecorder::close_file() {
  flush_timer_.stop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  row_ends_.clear();
}

void LiveRecorder::finish(StopCause cause, const QString& detail) {
  // Closed before the signals go out, so their receivers find the recorder already stopped.
  close_file();
  const QString reason = reason_text(cause, detail);
  log_line(QStringLiteral("[LiveRecorder] Recording stopped: %1").arg(reason));
  emit recording_changed(false);
  emit stopped(cause, reason, path_);
}

void LiveRecorder::stop(StopCause cause) {
  if (!recording()) return;
  if (!flush()) return;  // it failed and has stopped the recording with its own reason
  finish(cause, QString());
}

}  // namespace diag
