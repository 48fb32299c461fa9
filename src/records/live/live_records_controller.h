#pragma once
// What the Live page does beyond showing values: the trends of one visit, the
// trend panel over the page, recording to CSV, the "● REC m:ss" marker, and
// greying values that have gone quiet.
//
// A recording ended by "Stop" or by leaving the page is announced with
// recording_saved("Recording saved: live-YYYYMMDD-HHMMSS.csv ({n} rows)"), {n}
// the rows on disk once the file is closed, after the file was also copied to
// the first writable removable medium, if any ("Copied to {medium}" on a second
// line). The copy runs off the GUI thread.
//
// It follows the page's own signals (tiles rebuilt, report drawn, tile tapped);
// its owner tells it when the page starts and stops being the one shown
// (set_page_shown). A visit lasts from the page being shown to another page
// being shown: only then are reports charted and recorded and is staleness
// watched, by one timer for the page. The end of the event loop (SIGTERM) ends
// a recording by the recorder's own doing, without a box.
#include "common/json_text.h"
#include "records/dtc/report_writer.h"
#include "records/live/live_recorder.h"
#include "records/live/live_trends.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace diag {

class DynamicLivePage;
struct LiveTileParam;
class TrendPanel;

class LiveRecordsController : public QObject {
  Q_OBJECT
 public:
  static const QString REC_MARKER_TEXT;  // "● REC"
  static const QString STOPPED_TITLE;    // "Recording stopped"
  // The marker while recording: "● REC m:ss", the time since the start.
  static QString rec_marker_text(qint64 elapsed_ms);
  // "Recording saved: {file name} ({rows} rows)".
  static QString saved_text(const QString& path, long rows);
  static constexpr int STALE_CHECK_MS = 500;

  struct Options {
    // Monotonic milliseconds for the trends, the rows and staleness; a clock of
    // the controller's own when empty.
    std::function<qint64()> clock;
    // The wall clock for the recordings' `utc` column; the system's UTC time when empty.
    std::function<QDateTime()> wall_clock;
    int stale_check_ms = STALE_CHECK_MS;
    LiveRecorder::Limits limits;
    // Where removable media are mounted, and the mount table that says which
    // are; no copy when media_dir is empty.
    QString media_dir;
    QString mounts_path = QStringLiteral("/proc/self/mounts");
  };

  // Follows `live` from now on; recordings go to `recordings_dir`.
  LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, QObject* parent = nullptr);
  LiveRecordsController(DynamicLivePage& live, const QString& recordings_dir, Options options,
                        QObject* parent = nullptr);
  ~LiveRecordsController() override;

  // The Live page has become the shown page (true) or another page has (false):
  // leaving closes the panel, stops the recording and the staleness timer.
  void set_page_shown(bool shown);
  bool page_shown() const { return shown_; }

  LiveTrends& trends() { return trends_; }
  LiveRecorder& recorder() { return recorder_; }
  // Made when the page is first shown (or at the first tap); nullptr before.
  TrendPanel* panel() const;
  QLabel* rec_marker() const;
  const QTimer& stale_timer() const { return stale_timer_; }

 signals:
  // A recording the user ended is closed (and copied): the notice's text.
  void recording_saved(const QString& notice);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tiles_rebuilt(const std::vector<LiveTileParam>& tiles);
  void report_drawn(const Json& data);
  void tile_tapped(int index);
  void make_panel();
  void record_toggled(bool start);
  void recording_changed(bool recording);
  void recording_stopped(LiveRecorder::StopCause cause, const QString& reason, const QString& path, long rows);
  // Copies the closed recording to the medium, then emits recording_saved().
  void announce_saved(const QString& path, long rows);
  // The marker's elapsed time, while recording.
  void update_marker(qint64 now_ms);
  // Greys the values of the parameters quiet for too long, blackens the others,
  // and tells the open panel.
  void apply_staleness(qint64 now_ms);
  // Keeps the marker in the page's top-right corner, above the tiles and the panel,
  // in a strip of its own while it shows.
  void place_marker();
  qint64 now_ms() const;

  QPointer<DynamicLivePage> live_;
  QPointer<QWidget> page_;
  std::function<qint64()> clock_;
  std::function<QDateTime()> wall_clock_;
  QElapsedTimer monotonic_;
  LiveTrends trends_;
  LiveRecorder recorder_;
  QPointer<TrendPanel> panel_;
  QPointer<QLabel> marker_;
  QTimer stale_timer_;
  std::vector<std::string> tile_names_;  // per tile, as shown_params()
  bool shown_ = false;
  qint64 recording_started_ms_ = 0;
  QString media_dir_;
  QString mounts_path_;
  // The copies to a medium, one at a time; cancelled and waited for on the way out.
  QThreadPool copies_;
  std::atomic<bool> cancel_copies_{false};
};

// The figures a report lists for the Live page: per shown parameter, in tile order,
// the last value and the minimum and maximum of this visit, each without its unit
// (the report names the unit beside the parameter). Empty before the first report,
// so a report made without live data this run has no live section.
std::vector<LiveFigure> report_live_figures(const LiveTrends& trends);

}  // namespace diag
