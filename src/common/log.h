#pragma once
// One plain UTF-8 line per event on standard output, flushed at once so that the
// journal sees it as it happens. Tests can capture the lines with a sink.
#include <QString>
#include <functional>
#include <string>

namespace diag {

void log_line(const QString& line);
void log_line(const std::string& line);
inline void log_line(const char* line) { log_line(QString::fromUtf8(line)); }

// Replaces the standard-output writer (nullptr restores it). Returns the previous sink.
using LogSink = std::function<void(const QString&)>;
LogSink set_log_sink(LogSink sink);

// Qt's own messages (and qDebug ... qFatal anywhere) as one line of the same
// stream: "[Qt] warning: text", the category in brackets unless it is the default
// one ("[Qt] warning (qt.qpa.fonts): text"), line breaks as blanks.
QString qt_message_line(QtMsgType type, const char* category, const QString& text);

// While it lives, every Qt message goes to log_line as qt_message_line says; the
// handler in place before (Qt Test's own, in a test) comes back afterwards.
class QtMessageRoute {
 public:
  QtMessageRoute();
  ~QtMessageRoute();
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace diag
