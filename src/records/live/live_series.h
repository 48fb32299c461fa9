#pragma once
// The recent numeric history of one live parameter, for its trend chart and its
// figures (Now, Min, Max, Avg).
//
// Memory is fixed whatever the report rate: values that fall into the same 200 ms
// slot are merged into one point that keeps exact aggregates (min, max, sum, count,
// last), and only the slots of the last 10 minutes are kept, so a series never
// holds more than 3000 points (one per slot; at 5 reports/s every report is a
// point of its own). Min, Max and Avg are computed from the kept points and are
// therefore exact over the kept window.
//
// What counts as a number: a JSON number (integer or fraction), and a text that is
// exactly a plain decimal number ("850", "-12.5": an optional minus, digits, and
// optionally a point followed by digits; no blanks, signs, exponents or units), since
// a tile shows such a text exactly as it would show the number. Anything else (other
// texts, true / false, null, lists, objects) is shown by "Now" but not plotted.
#include "common/json_text.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

namespace diag {

class LiveSeries {
 public:
  static constexpr qint64 SLOT_MS = 200;
  static constexpr qint64 WINDOW_MS = 10 * 60 * 1000;
  static constexpr size_t MAX_POINTS = static_cast<size_t>(WINDOW_MS / SLOT_MS);  // 3000
  // Avg shows as many decimals as the most precise value in the window, up to this.
  static constexpr int MAX_AVG_DECIMALS = 6;

  // One 200 ms slot's values.
  struct Point {
    qint64 t_ms = 0;      // time of the slot's latest value, since the series' origin
    qint64 first_ms = 0;  // time of its earliest: a gap before the slot ends here
    double min = 0, max = 0, sum = 0, last = 0;
    quint32 count = 0;
    quint8 decimals = 0;  // of the most precise value merged in
    bool min_integral = false, max_integral = false;
  };

  // Each figure in a tile's display form, "{value} {unit}"; "-- {unit}" when there
  // is nothing to show.
  struct Figures {
    QString now, min, max, avg;
  };

  // A value as the series sees it: its number, whether it is written as an integer,
  // and the decimals it is written with.
  struct Numeric {
    double value = 0;
    bool integral = false;
    int decimals = 0;
  };
  // The number a value stands for, or none when it is not plotted (see above).
  static std::optional<Numeric> numeric(const Json& value);

  explicit LiveSeries(QString unit = QString());

  // A report carried this parameter at `t_ms` (milliseconds since the origin;
  // never decreasing: an earlier time counts as the latest one).
  void add(qint64 t_ms, const Json& value);
  // A report at `t_ms` lacked this parameter: "Now" returns to "--", and points
  // that left the window are dropped.
  void add_missing(qint64 t_ms);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Oldest first.
  const Point& at(size_t i) const {
    // No division: the chart and the figures read every point at every paint.
    size_t k = head_ + i;
    if (k >= ring_.size()) k -= ring_.size();
    return ring_[k];
  }

  // Time of the last value of any kind (numeric or not).
  std::optional<qint64> last_value_ms() const { return last_value_ms_; }
  // The latest value as the tile shows it, without the unit ("--" when the last
  // report lacked it or none came yet).
  const QString& now_text() const { return now_; }
  const QString& unit() const { return unit_; }

  // Computed from the kept points (at most MAX_POINTS), not cached.
  Figures figures() const;

  // A number in a tile's form: integers in decimal, fractions in the shortest form
  // that reads back (a whole-valued fraction keeps ".0").
  static QString number_display(double value, bool integral);
  // An average with `decimals` decimals ("-0" shows as "0").
  static QString average_display(double value, int decimals);

 private:
  void advance(qint64 t_ms);
  void push(const Point& p);

  QString unit_;
  QString now_ = QStringLiteral("--");
  std::optional<qint64> last_value_ms_;
  qint64 latest_ms_ = 0;  // latest report time seen
  // Ring of points: grows up to MAX_POINTS, then wraps.
  std::vector<Point> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace diag
