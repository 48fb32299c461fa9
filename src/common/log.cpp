#include "common/log.h"

#include <cstdio>
#include <mutex>

namespace diag {
namespace {
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void log_line(const QString& line) {
  // The bus threads log too; one lock keeps lines whole.
  std::lock_guard<std::mutex> lock(sink_mutex());
  if (sink()) {
    sink()(line);
    return;
  }
  const QByteArray utf8 = line.toUtf8();
  std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void log_line(const std::string& line) { log_line(QString::fromStdString(line)); }

LogSink set_log_sink(LogSink s) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  LogSink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

}  // namespace diag
