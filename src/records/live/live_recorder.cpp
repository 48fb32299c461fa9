#include "records/live/live_recorder.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <iterator>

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
  // The end of the run: what is buffered is handed over, and the writers still
  // closing are waited for, so that every row is on disk when the process ends.
  if (writer_) {
    if (!buffer_.isEmpty()) writer_->submit(std::move(buffer_), std::move(row_ends_));
    end_writer(StopCause::Shutdown, QString(), false);
  }
  for (Ending& e : ending_) {
    e.writer.reset();
    log_line(QStringLiteral("[LiveRecorder] Recording stopped: %1").arg(reason_text(e.cause, e.detail)));
  }
}

bool LiveRecorder::is_plain_number(const QString& text) {
  static const QRegularExpression number(QStringLiteral(R"(^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$)"));
  return number.match(text).hasMatch();
}

QByteArray LiveRecorder::csv_field(const QString& text) {
  // A spreadsheet runs a cell that starts like a formula: such a cell is kept as
  // text by a leading quote, unless it is a plain number such as "-5".
  static constexpr char16_t FORMULA_STARTS[] = {u'=', u'+', u'-', u'@', u'\t', u'\r'};
  const bool formula_like = !text.isEmpty() &&
                            std::find(std::begin(FORMULA_STARTS), std::end(FORMULA_STARTS), text.front().unicode()) !=
                                std::end(FORMULA_STARTS) &&
                            !is_plain_number(text);
  QByteArray bytes = formula_like ? QByteArray("'") + text.toUtf8() : text.toUtf8();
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
  // The end of the writing is told on the writer's thread and handled on this
  // one. (The writer's thread has always ended before this object goes: the
  // destructor waits for every writer.)
  const quint64 generation = ++generation_;
  auto on_end = [this, generation](RecordingWriter::Failure failure, const QString& detail) {
    QMetaObject::invokeMethod(
        this, [this, generation, failure, detail] { writer_ended(generation, failure, detail); }, Qt::QueuedConnection);
  };
  const QString base = QStringLiteral("live-") + utc_start.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  writer_ = RecordingWriter::create(folder_, base, header, on_end, &error);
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
  // Refused: the writing failed (that reason follows and wins) or the disk is too
  // slow. What was handed over is still written, off this thread.
  end_writer(StopCause::WriteFailed, QStringLiteral("the storage does not keep up"));
}

void LiveRecorder::end_writer(StopCause cause, const QString& detail, bool notify) {
  flush_timer_.stop();
  writer_->close();
  ending_.push_back({std::move(writer_), generation_, cause, detail, path_});
  buffer_.clear();
  row_ends_.clear();
  if (notify) emit recording_changed(false);
}

void LiveRecorder::writer_ended(quint64 generation, RecordingWriter::Failure failure, const QString& detail) {
  StopCause cause = cause_of(failure);
  QString why = detail;
  std::unique_ptr<RecordingWriter> ended;
  QString path;
  if (writer_ && generation == generation_) {
    // A failure while recording.
    flush_timer_.stop();
    buffer_.clear();
    row_ends_.clear();
    ended = std::move(writer_);
    path = path_;
    emit recording_changed(false);
  } else {
    const auto it = std::find_if(ending_.begin(), ending_.end(),
                                 [generation](const Ending& e) { return e.generation == generation; });
    if (it == ending_.end()) return;
    // Had it failed meanwhile, that is the reason rather than the request.
    if (failure == RecordingWriter::Failure::None) {
      cause = it->cause;
      why = it->detail;
    }
    ended = std::move(it->writer);
    path = it->path;
    ending_.erase(it);
  }
  rows_written_ = ended->rows_written();
  ended.reset();  // its thread has done its last step
  const QString reason = reason_text(cause, why);
  log_line(QStringLiteral("[LiveRecorder] Recording stopped: %1").arg(reason));
  // The writer has closed the file: every row it wrote is on disk.
  emit stopped(cause, reason, path, rows_written_);
}

long LiveRecorder::rows_written() const {
  if (writer_) return writer_->rows_written();
  if (!ending_.empty()) return ending_.back().writer->rows_written();
  return rows_written_;
}

void LiveRecorder::stop(StopCause cause) {
  if (!writer_) return;
  if (!buffer_.isEmpty() && !writer_->submit(std::move(buffer_), std::move(row_ends_))) {
    end_writer(StopCause::WriteFailed, QStringLiteral("the storage does not keep up"));
    return;
  }
  end_writer(cause, QString());
}

}  // namespace diag
