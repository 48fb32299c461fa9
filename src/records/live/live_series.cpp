/*
 * Condenses one parameter's report values into a ring of 200 ms points and reads the display
 * figures back out of it. add() moves the window forward with advance(), then merges a plottable
 * value into the newest point or hands a new one to push(). add_missing() moves the window without
 * adding a point. figures() walks the surviving points, so its cost follows their number and not
 * the report rate.
 */
#include "records/live/live_series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace diag {
namespace {

// Longest text taken as a number: more digits than a double holds say nothing more,
// and a longer text is not a reading.
constexpr size_t MAX_NUMBER_TEXT = 40;

// "-?digits(.digits)?" and nothing else.
std::optional<LiveSeries::Numeric> plain_decimal(const std::string& s) {
  if (s.empty() || s.size() > MAX_NUMBER_TEXT) return std::nullopt;
  size_t i = s[0] == '-' ? 1 : 0;
  const size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == int_start) return std::nullopt;
  int decimals = 0;
  if (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    const size_t frac_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Rejects "12." and "12.5x", whose leading part from_chars() alone would accept.
    if (i == frac_start || i != s.size()) return std::nullopt;
    decimals = static_cast<int>(i - frac_start);
  }
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return LiveSeries::Numeric{v, decimals == 0 && s.find('.') == std::string::npos, decimals};
}

// Decimals of a fraction as the tile writes it: "14.25" 2, "14.0" 1, "1.5e-07" 8.
int written_decimals(double v) {
  const std::string t = number_text(v);
  const size_t e = t.find('e');
  const std::string mant = t.substr(0, e);
  const size_t point = mant.find('.');
  int decimals = point == std::string::npos ? 0 : static_cast<int>(mant.size() - point - 1);
  // The exponent shifts the point: "1.5e-07" has 1 decimal in its mantissa, and 1 - (-7) gives 8.
  // A positive exponent can push the result below zero, which the clamp below turns into 0.
  if (e != std::string::npos) decimals -= std::stoi(t.substr(e + 1));
  return std::max(decimals, 0);
}

QString with_unit(const QString& value, const QString& unit) { return value + QLatin1Char(' ') + unit; }

}  // namespace

std::optional<LiveSeries::Numeric> LiveSeries::numeric(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return Numeric{static_cast<double>(value.get<std::int64_t>()), true, 0};
    case Json::value_t::number_unsigned: return Numeric{static_cast<double>(value.get<std::uint64_t>()), true, 0};
    case Json::value_t::number_float: {
      const double v = value.get<double>();
      if (!std::isfinite(v)) return std::nullopt;
      return Numeric{v, false, written_decimals(v)};
    }
    case Json::value_t::string: return plain_decimal(value.get_ref<const std::string&>());
    default: return std::nullopt;
  }
}

LiveSeries::LiveSeries(QString unit) : unit_(std::move(unit)) {}

void LiveSeries::advance(qint64 t_ms) {
  latest_ms_ = std::max(latest_ms_, t_ms);
  const qint64 now_slot = latest_ms_ / SLOT_MS;
  // Compares slots, not times: at 600000 ms the current slot is 3000, so slot 0 expires and slots
  // 1 to 3000 remain. Moving head_ frees a place without shrinking the ring, and push() reuses it.
  while (count_ > 0 && at(0).t_ms / SLOT_MS <= now_slot - static_cast<qint64>(MAX_POINTS)) {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
}

void LiveSeries::push(const Point& p) {
  if (count_ < ring_.size()) {
    ring_[(head_ + count_) % ring_.size()] = p;
    ++count_;
  } else if (ring_.size() < MAX_POINTS) {
    // Full at its present size: unwrap, then grow.
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
    // The rotation has put the oldest point at index 0, so the appended one follows the newest; on
    // a ring still wrapped it would break the time order.
    head_ = 0;
    ring_.push_back(p);
    ++count_;
  } else {
    ring_[head_] = p;
    head_ = (head_ + 1) % ring_.size();
  }
}

void LiveSeries::add(qint64 t_ms, const Json& value) {
  // A late or negative time is lifted to the latest one, so the points stay in time order and no
  // slot number is negative.
  t_ms = std::max({t_ms, latest_ms_, qint64(0)});
  advance(t_ms);
  // Set before the number test, so a text or null also counts as a value for staleness although it
  // adds no point.
  last_value_ms_ = t_ms;
  now_ = display_text(value);
  const auto n = numeric(value);
  if (!n) return;
  const auto decimals = static_cast<quint8>(std::min(n->decimals, 255));
  if (count_ > 0) {
    Point& last = ring_[(head_ + count_ - 1) % ring_.size()];
    // 1010 ms and 1190 ms both fall into slot 5 and merge; 1200 ms opens slot 6. first_ms keeps
    // the slot's earliest time.
    if (last.t_ms / SLOT_MS == t_ms / SLOT_MS) {
      if (n->value < last.min) {
        last.min = n->value;
        // The flag travels with its extreme, so figures() shows the minimum as that reading was
        // written.
        last.min_integral = n->integral;
      }
      if (n->value > last.max) {
        last.max = n->value;
        last.max_integral = n->integral;
      }
      last.sum += n->value;
      last.last = n->value;
      ++last.count;
      last.decimals = std::max(last.decimals, decimals);
      last.t_ms = t_ms;
      return;
    }
  }
  push(Point{t_ms, t_ms, n->value, n->value, n->value, n->value, 1, decimals, n->integral, n->integral});
}

// Leaves last_value_ms_ alone, so the time without a value keeps growing for the staleness check.
void LiveSeries::add_missing(qint64 t_ms) {
  advance(std::max(t_ms, qint64(0)));
  now_ = QStringLiteral("--");
}

QString LiveSeries::number_display(double value, bool integral) {
  // Integers beyond 2^53 are no longer exact as doubles: shown like fractions then.
  if (integral && std::fabs(value) < 9007199254740992.0) return QString::number(static_cast<qint64>(value));
  return QString::fromStdString(number_text(value));
}

QString LiveSeries::average_display(double value, int decimals) {
  QString text = QString::number(value, 'f', std::clamp(decimals, 0, MAX_AVG_DECIMALS));
  // -0.004 at 2 decimals prints as "-0.00", which reads back as zero and so loses its sign.
  if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
  return text;
}

LiveSeries::Figures LiveSeries::figures() const {
  Figures f;
  f.now = with_unit(now_, unit_);
  if (count_ == 0) {
    f.min = f.max = f.avg = with_unit(QStringLiteral("--"), unit_);
    return f;
  }
  const Point& first = at(0);
  double min = first.min, max = first.max;
  bool min_integral = first.min_integral, max_integral = first.max_integral;
  long double sum = 0;  // extended range: a sum of large readings does not overflow
  quint64 count = 0;
  int decimals = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Point& p = at(i);
    if (p.min < min) {
      min = p.min;
      min_integral = p.min_integral;
    }
    if (p.max > max) {
      max = p.max;
      max_integral = p.max_integral;
    }
    sum += p.sum;
    count += p.count;
    decimals = std::max<int>(decimals, p.decimals);
  }
  f.min = with_unit(number_display(min, min_integral), unit_);
  f.max = with_unit(number_display(max, max_integral), unit_);
  // Weighted by readings, not by points: a sum of 30 from 3 readings and 20 from 1 give 50 / 4 =
  // 12.5, not 15. The count is at least 1 here, since a point starts with one reading.
  const double avg = static_cast<double>(sum / static_cast<long double>(count));
  f.avg = with_unit(std::isfinite(avg) ? average_display(avg, decimals) : QStringLiteral("--"), unit_);
  return f;
}

}  // namespace diag
