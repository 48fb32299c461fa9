/*
 * Serialises log output from several threads into whole lines, sent to an installed sink or else
 * to standard output. Qt's messages take the same path: the installed handler formats them into
 * one line and passes it to the writer. One mutex guards both the sink and the stream, so a sink
 * is never swapped in the middle of a line.
 */
#include "common/log.h"

#include <cstdio>
#include <cstring>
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
    // The sink runs with the lock held and the mutex is not recursive, so a sink must not call
    // log_line or set_log_sink itself.
    sink()(line);
    return;
  }
  const QByteArray utf8 = line.toUtf8();
  std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void log_line(const std::string& line) { log_line(QString::fromStdString(line)); }

QString qt_message_line(QtMsgType type, const char* category, const QString& text) {
  const char* level = "debug";
  switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "critical"; break;
    case QtFatalMsg: level = "fatal"; break;
  }
  QString line = QStringLiteral("[Qt] ") + QLatin1String(level);
  if (category && std::strcmp(category, "default") != 0)
    line += QStringLiteral(" (%1)").arg(QString::fromUtf8(category));
  QString body = text;
  // One event, one line: the journal and the tests read the stream line by line.
  body.replace(QLatin1String("\r\n"), QLatin1String(" "));
  // The CR LF pair was replaced first, so "a\r\nb" gives one blank between the letters, not two.
  body.replace(QLatin1Char('\n'), QLatin1Char(' '));
  body.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return line + QStringLiteral(": ") + body.trimmed();
}

namespace {
void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  log_line(qt_message_line(type, context.category, text));
}
}  // namespace

QtMessageRoute::QtMessageRoute() : previous_(qInstallMessageHandler(route_qt_message)) {}

// Routes that overlap must end in reverse order of creation, since each puts back the handler it
// found.
QtMessageRoute::~QtMessageRoute() { qInstallMessageHandler(previous_); }

LogSink set_log_sink(LogSink s) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  LogSink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

}  // namespace diag
