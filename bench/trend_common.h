#pragma once
// The Live page's shown parameters as the trends see them, trends filled with ten
// minutes of values, and the page with its trend panel open and a recording
// running, for the benchmarks of the trends, the trend panel and the recorder.
#include "live_common.h"

#include "bus/bus_message.h"
#include "bus/messages.h"
#include "pages/dynamic_live.h"
#include "records/live/live_recorder.h"
#include "records/live/live_series.h"
#include "records/live/live_trends.h"
#include "records/live/trend_panel.h"

#include <QDateTime>
#include <QFile>
#include <QWidget>
#include <QtGlobal>

#include <vector>

namespace bench {

inline std::vector<diag::LiveParam> live_params() {
  std::vector<diag::LiveParam> out;
  const diag::Json config = live_config();
  for (const auto& s : config["live_page"]["sensors"])
    out.push_back({s["name"].get<std::string>(), QString::fromStdString(s["fname"].get<std::string>()),
                   QString::fromStdString(s["unit"].get<std::string>())});
  return out;
}

// Ten minutes at 5 reports/s, ending at `end_ms`: every series holds 3000 points.
// The visit restarts ten minutes back with `params` (the bench's shown parameters,
// or those a wired page built).
inline void fill_trends(diag::LiveTrends& trends, qint64 end_ms, std::vector<diag::LiveParam> params = live_params()) {
  trends.reset(std::move(params), end_ms - diag::LiveSeries::WINDOW_MS);
  for (int i = 0; i < 3000; ++i) {
    diag::Json data = live_report(i % 16)["DATA"];
    data[live_name(0)] = 800 + (i * 37) % 200;
    trends.feed(data, end_ms - diag::LiveSeries::WINDOW_MS + (i + 1) * 200);
  }
}

// The trend panel open on the Live page and a recording of every shown parameter
// running; apply() hands a report to the page, the trends (which the open panel
// follows) and the recording, as the running front-end does.
class RecordedLive {
 public:
  RecordedLive(diag::DynamicLivePage& live, QWidget* page, diag::LiveTrends& trends, const QString& folder)
      : live_(live), page_(page), trends_(trends), panel(page, page->size()), recorder(folder) {
    // Ending the event loop ends the recording too; any earlier end is a failure.
    QObject::connect(&recorder, &diag::LiveRecorder::stopped, [this](diag::LiveRecorder::StopCause cause) {
      if (cause != diag::LiveRecorder::StopCause::Shutdown) ended_early_ = true;
    });
  }

  bool start(qint64 now_ms) {
    panel.open(page_, &trends_, 0);
    if (!recorder.start(trends_.params(), now_ms)) return false;
    panel.set_recording(true);
    return true;
  }

  void apply(const diag::BusMessage& m, int64_t t_ns) {
    live_.on_mqtt_response(m.json());
    auto data = m.json().find("DATA");
    if (data == m.json().end()) return;
    trends_.feed(*data, t_ns / 1000000);
    recorder.append(*data, t_ns / 1000000, QDateTime::currentDateTimeUtc());
  }

  bool ran_throughout() const { return !ended_early_; }
  // Rows in the recording's file: every line but the header (-1 when unreadable).
  long rows() const {
    QFile csv(recorder.file_path());
    return csv.open(QIODevice::ReadOnly) ? long(csv.readAll().count("\r\n")) - 1 : -1;
  }
  qint64 file_bytes() const { return QFile(recorder.file_path()).size(); }

 private:
  diag::DynamicLivePage& live_;
  QWidget* page_;
  diag::LiveTrends& trends_;
  bool ended_early_ = false;

 public:
  diag::TrendPanel panel;
  diag::LiveRecorder recorder;
};

}  // namespace bench
