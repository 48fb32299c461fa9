#include "records/live/live_recorder.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace diag {
namespace {

LiveRecorder::StopCause cause_of(RecordingWriter::Failure failure) {
  switch (failure) {
    case RecordingWriter::Failure::Removed: return LiveRecorder::StopCause::Removed;
    case RecordingWriter::Failure::SizeLimit: return LiveRecorder::StopCause::SizeLimit;
    default: return LiveRecorder::StopCause::WriteFailed;
  }
}

QString size_text(qint64 bytes) {
  constexpr qint64 MIB = 1024 * 1024;
  return bytes % MIB == 0 ? QStringLiteral("%1 MiB").arg(bytes / MIB) : QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

LiveRecorder::LiveRecorder(QString folder, QObject* parent) : LiveRecorder(std::move(folder), Limits{}, parent) {}

LiveRecorder::LiveRecorder(QString folder, Limits limits, QObject* parent)
    : QObject(parent), folder_(std::move(folder), limits) {
  flush_timer_.setInterval(limits.flush_ms);
  connect(&flush_timer_, &QTimer::timeout, this, &LiveRecorder::hand_over);
  // SIGTERM ends the event loop normally: the recording ends with it, complete.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { stop(StopCause::Shutdown); });
}

LiveRecorder::~LiveRecorder() {
  if (!writer_) return;
  if (!buffer_.isEmpty()) writer_->submit(std::move(buffer_), std::move(row_ends_));
  writer_->close();
}

QByteArray LiveRecorder::csv_field(const QString& text) {
  QByteArray bytes = text.toUtf8();
  if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n')) return bytes;
  bytes.replace('"', "\"\"");
  return '"' + bytes + '"';
}

QByteArray LiveRecorder::header_line(const std::vector<LiveParam>& params) {
  QByteArray line = "time_s,utc";
  for (const LiveParam& p : params) {
    line += ',';
    line += csv_field(p.unit.isEmpty() ? p.display_name : QStringLiteral("%1 [%2]").arg(p.display_name, p.unit));
  }
  return line + "\r\n";
}

QByteArray LiveRecorder::utc_field(const QDateTime& utc) {
  if (!utc.isValid()) return QByteArray();
  return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toLatin1();
}

QString LiveRecorder::reason_text(StopCause cause, const QString& detail) const {
  switch (cause) {
    case StopCause::Requested: return QStringLiteral("The recording was stopped.");
    case StopCause::PageLeft: return QStringLiteral("The Live page was left.");
    case StopCause::Shutdown: return QStringLiteral("The application is closing.");
    case StopCause::WriteFailed: return QStringLiteral("Writing the file failed: %1.").arg(detail);
    case StopCause::Removed: return QStringLiteral("The file or its folder was removed.");
    case StopCause::SizeLimit:
      return QStringLiteral("The recordings reached their limit of %1.").arg(size_text(folder_.limits().max_bytes));
    case StopCause::StartFailed: return QStringLiteral("The recording could not start: %1.").arg(detail);
  }
  return QString();
}

bool LiveRecorder::start(const std::vector<LiveParam>& params, qint64 now_ms, const QDateTime& utc_start) {
  if (recording()) return true;
  auto fail = [&](const QString& detail) {
    const QString reason = reason_text(StopCause::StartFailed, detail);
    log_line(QStringLiteral("[LiveRecorder] %1").arg(reason));
    emit stopped(StopCause::StartFailed, reason, QString(), 0);
    return false;
  };
  if (!QDir().mkpath(folder_.path()) || !QFileInfo(folder_.path()).isDir())
    return fail(QStringLiteral("cannot create the folder %1").arg(folder_.path()));

  const QByteArray header = header_line(params);
  // Room for this one among the files; the bytes are watched as it grows.
  folder_.prune(folder_.limits().max_files - 1, header.size());

  QString error;
  // The failure comes from the writer's thread and is handled on this one, by
  // the recording it belongs to only. (The writer's thread has always ended
  // before this object goes: its writer is closed first.)
  const quint64 generation = ++generation_;
  auto on_failure = [this, generation](RecordingWriter::Failure, const QString&) {
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation == generation_) writer_failed();
        },
        Qt::QueuedConnection);
  };
  const QString base = QStringLiteral("live-") + utc_start.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  writer_ = RecordingWriter::create(folder_, base, header, on_failure, &error);
  if (!writer_) return fail(error);

  path_ = writer_->path();
  names_.clear();
  for (const LiveParam& p : params) names_.push_back(p.name);
  start_ms_ = now_ms;
  buffer_.clear();
  row_ends_.clear();
  flush_timer_.start();
  log_line(QStringLiteral("[LiveRecorder] Recording to %1").arg(path_));
  emit recording_changed(true);
  return true;
}

void LiveRecorder::append(const Json& data, qint64 now_ms, const QDateTime& utc) {
  if (!recording() || !data.is_object()) return;
  const qint64 ms = std::max<qint64>(now_ms - start_ms_, 0);
  char time[32];
  std::snprintf(time, sizeof time, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  buffer_ += time;
  buffer_ += ',';
  buffer_ += utc_field(utc);
  for (const std::string& name : names_) {
    buffer_ += ',';
    auto it = data.find(name);
    if (it != data.end()) buffer_ += csv_field(display_text(*it));
  }
  buffer_ += "\r\n";
  row_ends_.push_back(buffer_.size());
  if (buffer_.size() >= folder_.limits().buffer_bytes) hand_over();
}

void LiveRecorder::hand_over() {
  if (!writer_) return;
  // Every second, rows or not: an empty batch still checks the file is there.
  if (writer_->submit(std::move(buffer_), std::move(row_ends_))) {
    buffer_ = QByteArray();
    row_ends_.clear();
    return;
  }
  // Refused: the writing failed (its own reason follows) or the disk is too slow.
  writer_failed();
}

void LiveRecorder::writer_failed() {
  if (!writer_) return;  // already ended
  const auto [failure, detail] = writer_->close();
  if (failure == RecordingWriter::Failure::None)
    finish(StopCause::WriteFailed, QStringLiteral("the storage does not keep up"));
  else
    finish(cause_of(failure), detail);
}

void LiveRecorder::finish(StopCause cause, const QString& detail) {
  flush_timer_.stop();
  if (writer_) {
    rows_written_ = writer_->rows_written();
    writer_.reset();
  }
  buffer_.clear();
  row_ends_.clear();
  const QString reason = reason_text(cause, detail);
  log_line(QStringLiteral("[LiveRecorder] Recording stopped: %1").arg(reason));
  emit recording_changed(false);
  // The writer is closed: every row it wrote is on disk.
  emit stopped(cause, reason, path_, rows_written_);
}

void LiveRecorder::stop(StopCause cause) {
  if (!writer_) return;
  if (!buffer_.isEmpty() && !writer_->submit(std::move(buffer_), std::move(row_ends_))) {
    writer_failed();
    return;
  }
  const auto [failure, detail] = writer_->close();
  // Had it failed meanwhile, that is the reason rather than the request.
  if (failure != RecordingWriter::Failure::None)
    finish(cause_of(failure), detail);
  else
    finish(cause, QString());
}

}  // namespace diag
