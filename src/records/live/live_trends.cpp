/*
 * Spreads each report over one series per parameter and works out from the series which parameters
 * have gone quiet. params_ and series_ share their indices, so reset() rebuilds both together. The
 * series hold times relative to started_ms_, while callers pass absolute ones.
 */
#include "records/live/live_trends.h"

#include <algorithm>

namespace diag {

LiveTrends::LiveTrends(QObject* parent) : QObject(parent) {}

void LiveTrends::reset(std::vector<LiveParam> params, qint64 now_ms) {
  // By value: the caller may hand back params() itself.
  params_.clear();
  for (LiveParam& p : params) {
    auto same = std::find_if(params_.begin(), params_.end(), [&](const LiveParam& q) { return q.name == p.name; });
    if (same != params_.end())
      *same = std::move(p);
    else
      params_.push_back(std::move(p));
  }
  series_.clear();
  series_.reserve(params_.size());
  for (const LiveParam& p : params_) series_.emplace_back(p.unit);
  started_ms_ = now_ms;
  first_report_ms_.reset();
}

std::optional<size_t> LiveTrends::index_of(const std::string& name) const {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].name == name) return i;
  return std::nullopt;
}

bool LiveTrends::feed(const Json& data, qint64 now_ms) {
  if (!data.is_object()) return false;
  // Any object counts as the first report, even one that holds none of the parameters; from here
  // on a parameter without a value can go stale.
  if (!first_report_ms_) first_report_ms_ = now_ms;
  const qint64 t = now_ms - started_ms_;
  for (size_t i = 0; i < params_.size(); ++i) {
    auto it = data.find(params_[i].name);
    if (it == data.end())
      series_[i].add_missing(t);
    else
      series_[i].add(t, *it);
  }
  emit updated();
  return true;
}

int LiveTrends::stale_seconds(size_t i, qint64 now_ms) const {
  if (!first_report_ms_ || i >= series_.size()) return 0;
  const auto last = series_[i].last_value_ms();
  // Series times count from the start of the visit, so started_ms_ is added back before comparing
  // with now_ms.
  const qint64 since = last ? started_ms_ + *last : *first_report_ms_;
  const qint64 quiet = now_ms - since;
  // 2999 ms of quiet gives 0 and 3500 ms gives 3. A stale result is at least 3, which lets
  // stale_flags() test for > 0.
  return quiet >= STALE_MS ? static_cast<int>(quiet / 1000) : 0;
}

std::vector<bool> LiveTrends::stale_flags(qint64 now_ms) const {
  std::vector<bool> out(series_.size());
  for (size_t i = 0; i < series_.size(); ++i) out[i] = stale_seconds(i, now_ms) > 0;
  return out;
}

}  // namespace diag
