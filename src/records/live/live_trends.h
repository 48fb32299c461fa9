#pragma once
// What the Live page has seen during one visit: a series per shown parameter (see
// LiveSeries), fed with every live data report, and which parameters have gone
// quiet.
//
// Wiring: reset() when the page is (re)built, feed() with each report's DATA,
// and the page's one staleness timer asks stale_seconds() / stale_flags().
#include "common/json_text.h"
#include "records/live/live_series.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace diag {

// A shown parameter as its tile has it.
struct LiveParam {
  std::string name;      // key in the report's DATA
  QString display_name;  // the tile's name
  QString unit;
};

class LiveTrends : public QObject {
  Q_OBJECT
 public:
  // A parameter without a value for this long counts as stale.
  static constexpr qint64 STALE_MS = 3000;

  explicit LiveTrends(QObject* parent = nullptr);

  // Starts a visit: the parameters in tile order, the page's time of entry (any
  // monotonic milliseconds; feed() and the staleness queries use the same clock).
  // As on the page, a later parameter with a name already listed replaces the
  // earlier one where that stands, so each name has one series.
  void reset(std::vector<LiveParam> params, qint64 now_ms);

  // One report's DATA at `now_ms`. A parameter the report lacks gets no point.
  // Returns false (and changes nothing) when `data` is not an object.
  bool feed(const Json& data, qint64 now_ms);

  size_t size() const { return params_.size(); }
  const std::vector<LiveParam>& params() const { return params_; }
  const LiveParam& param(size_t i) const { return params_[i]; }
  const LiveSeries& series(size_t i) const { return series_[i]; }
  std::optional<size_t> index_of(const std::string& name) const;
  qint64 started_ms() const { return started_ms_; }

  // At least one report came during this visit.
  bool has_reports() const { return first_report_ms_.has_value(); }
  // Whole seconds without a value when the parameter is stale, else 0. Nothing is
  // stale before the first report; a parameter that has had no value at all counts
  // from that first report.
  int stale_seconds(size_t i, qint64 now_ms) const;
  // stale_seconds(i, now_ms) > 0 for every parameter, in tile order.
  std::vector<bool> stale_flags(qint64 now_ms) const;

 signals:
  // After every accepted feed(): the panel and figures follow it.
  void updated();

 private:
  std::vector<LiveParam> params_;
  std::vector<LiveSeries> series_;
  qint64 started_ms_ = 0;
  std::optional<qint64> first_report_ms_;
};

}  // namespace diag
