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

}  // namespace diag
