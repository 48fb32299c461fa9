// The live series behind the trend panel: what is plotted, the figures, the memory
// bounds at slow and fast report rates, and which parameters have gone stale.
#include "records/live/live_records_controller.h"
#include "records/live/live_trends.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using diag::Json;
using diag::LiveParam;
using diag::LiveSeries;
using diag::LiveTrends;

namespace {

const std::vector<LiveParam> RPM_ONLY = {{"RPM", "Engine Speed", "rpm"}};

// Feeds one report per second; "<missing>" leaves the parameter out.
void feed_each_second(LiveTrends& trends, const QStringList& values) {
  trends.reset(RPM_ONLY, 0);
  qint64 t = 0;
  for (const QString& v : values) {
    Json data = Json::object();
    if (v != "<missing>") data["RPM"] = diag::parse_json(v.toStdString()).value();
    trends.feed(data, t += 1000);
  }
}

}  // namespace

class LiveTrendsTest : public QObject {
  Q_OBJECT
 private slots:
  void figures_data();
  void figures();
  void bounds_hold_at_five_reports_a_second();
  void fast_reports_merge_into_slots_with_exact_figures();
  void slow_reports_keep_ten_minutes();
  void staleness();
  void parameters_and_reports();
  void report_figures();
};

void LiveTrendsTest::figures_data() {
  QTest::addColumn<QStringList>("values");  // JSON texts, one report each
  QTest::addColumn<int>("points");
  QTest::addColumn<QStringList>("figures");  // Now, Min, Max, Avg

  QTest::newRow("integers") << QStringList{"850", "900", "875"} << 3
                            << QStringList{"875 rpm", "850 rpm", "900 rpm", "875 rpm"};
  QTest::newRow("fractions: avg with the decimals of the most precise")
      << QStringList{"14.1", "14.25", "13.9"} << 3 << QStringList{"13.9 rpm", "13.9 rpm", "14.25 rpm", "14.08 rpm"};
  QTest::newRow("whole-valued fraction keeps .0, integer stays integer")
      << QStringList{"14.0", "15"} << 2 << QStringList{"15 rpm", "14.0 rpm", "15 rpm", "14.5 rpm"};
  QTest::newRow("values that are not numbers are not plotted")
      << QStringList{R"("idle")", "true", "null", "[1]", R"({"a": 1})", "5"} << 1
      << QStringList{"5 rpm", "5 rpm", "5 rpm", "5 rpm"};
  QTest::newRow("Now shows a text as the tile does")
      << QStringList{"3", "5", R"("OFF")"} << 2 << QStringList{"OFF rpm", "3 rpm", "5 rpm", "4 rpm"};
  QTest::newRow("only plain decimal texts count as numbers")
      << QStringList{R"("850")",  R"("-12.4")", R"(" 7")", R"("7 rpm")", R"("1e3")",
                     R"("0x10")", R"("+5")",    R"(".5")", R"("5.")"}
      << 2 << QStringList{"5. rpm", "-12.4 rpm", "850 rpm", "418.8 rpm"};
  QTest::newRow("no numbers at all") << QStringList{R"("a")", "false"} << 0
                                     << QStringList{"false rpm", "-- rpm", "-- rpm", "-- rpm"};
  QTest::newRow("nothing yet") << QStringList{} << 0 << QStringList{"-- rpm", "-- rpm", "-- rpm", "-- rpm"};
  QTest::newRow("a report without the parameter returns Now to --")
      << QStringList{"850", "<missing>"} << 1 << QStringList{"-- rpm", "850 rpm", "850 rpm", "850 rpm"};
  QTest::newRow("an average rounding to zero has no minus")
      << QStringList{"-1", "0", "0"} << 3 << QStringList{"0 rpm", "-1 rpm", "0 rpm", "0 rpm"};
  QTest::newRow("avg decimals are capped") << QStringList{"0.1234567891", "0.2"} << 2
                                           << QStringList{"0.2 rpm", "0.1234567891 rpm", "0.2 rpm", "0.161728 rpm"};
  QTest::newRow("large integers stay exact up to 2^53")
      << QStringList{"9007199254740991", "-9007199254740991"} << 2
      << QStringList{"-9007199254740991 rpm", "-9007199254740991 rpm", "9007199254740991 rpm", "0 rpm"};
}

void LiveTrendsTest::figures() {
  QFETCH(QStringList, values);
  QFETCH(int, points);
  QFETCH(QStringList, figures);
  LiveTrends trends;
  feed_each_second(trends, values);
  const LiveSeries& s = trends.series(0);
  QCOMPARE(int(s.size()), points);
  const auto f = s.figures();
  QCOMPARE((QStringList{f.now, f.min, f.max, f.avg}), figures);
}

void LiveTrendsTest::bounds_hold_at_five_reports_a_second() {
  LiveTrends trends;
  trends.reset(RPM_ONLY, 5000);
  // Eleven minutes, one report every 200 ms: one point per report, the last ten
  // minutes kept.
  const int reports = 11 * 60 * 5;
  for (int i = 0; i < reports; ++i) trends.feed(Json{{"RPM", 2 * i}}, 5000 + i * 200);
  const LiveSeries& s = trends.series(0);
  QCOMPARE(s.size(), size_t(3000));
  QCOMPARE(s.at(0).t_ms, qint64(reports - 3000) * 200);
  QCOMPARE(s.at(s.size() - 1).t_ms, qint64(reports - 1) * 200);
  for (size_t i = 0; i < s.size(); ++i) QCOMPARE(s.at(i).count, 1u);
  const auto f = s.figures();
  QCOMPARE(f.min, QString("%1 rpm").arg(2 * (reports - 3000)));
  QCOMPARE(f.max, QString("%1 rpm").arg(2 * (reports - 1)));
  QCOMPARE(f.avg, QString("%1 rpm").arg(2 * reports - 3001));
}

void LiveTrendsTest::fast_reports_merge_into_slots_with_exact_figures() {
  // 200 reports a second for eleven minutes: 40 values per 200 ms slot.
  LiveTrends trends;
  trends.reset(RPM_ONLY, 0);
  struct Seen {
    qint64 t;
    double v;
  };
  std::vector<Seen> all;
  const int reports = 11 * 60 * 200;
  for (int i = 0; i < reports; ++i) {
    const qint64 t = i * 5;
    const double v = ((i * 7919) % 2003 - 500) / 10.0;  // one decimal, wandering
    all.push_back({t, v});
    trends.feed(Json{{"RPM", v}}, t);
  }
  const LiveSeries& s = trends.series(0);
  QCOMPARE(s.size(), size_t(3000));
  QVERIFY(s.at(0).count == 40 && s.at(s.size() - 1).count == 40);

  // The figures equal those of every value in the kept slots, computed directly.
  const qint64 last_slot = all.back().t / 200;
  double lo = INFINITY, hi = -INFINITY;
  long double sum = 0;
  long n = 0;
  for (const Seen& e : all) {
    if (e.t / 200 <= last_slot - 3000) continue;
    lo = std::min(lo, e.v);
    hi = std::max(hi, e.v);
    sum += e.v;
    ++n;
  }
  QCOMPARE(n, 3000L * 40);
  const auto f = s.figures();
  QCOMPARE(f.min, QString::fromStdString(diag::number_text(lo)) + " rpm");
  QCOMPARE(f.max, QString::fromStdString(diag::number_text(hi)) + " rpm");
  QCOMPARE(f.avg, QString::number(double(sum / n), 'f', 1) + " rpm");
}

void LiveTrendsTest::slow_reports_keep_ten_minutes() {
  LiveTrends trends;
  trends.reset(RPM_ONLY, 0);
  // One report every 7 s for an hour: the points of the last 600 s only.
  for (qint64 t = 0; t <= 3600 * 1000; t += 7000) trends.feed(Json{{"RPM", t / 1000}}, t);
  const LiveSeries& s = trends.series(0);
  const qint64 newest = s.at(s.size() - 1).t_ms;
  QVERIFY(newest - s.at(0).t_ms < 10 * 60 * 1000);
  QVERIFY(newest - s.at(0).t_ms > 10 * 60 * 1000 - 7000);
  QCOMPARE(s.size(), size_t(86));
  // Reports that lack it still move the window on: ten quiet minutes empty it.
  for (qint64 t = newest + 1000; t <= newest + 601 * 1000; t += 1000) trends.feed(Json::object(), t);
  QCOMPARE(s.size(), size_t(0));
  QCOMPARE(s.figures().min, QString("-- rpm"));
}

void LiveTrendsTest::staleness() {
  LiveTrends trends;
  trends.reset({{"A", "a", ""}, {"B", "b", ""}, {"C", "never sent", ""}}, 100000);
  // Nothing is stale before the first report, however long the page has shown.
  QCOMPARE(trends.stale_flags(200000), std::vector<bool>({false, false, false}));
  QVERIFY(!trends.has_reports());

  trends.feed(Json{{"A", 1}, {"B", "text counts too"}}, 200000);
  QVERIFY(trends.has_reports());
  QCOMPARE(trends.stale_flags(202999), std::vector<bool>({false, false, false}));
  QCOMPARE(trends.stale_flags(203000), std::vector<bool>({true, true, true}));
  QCOMPARE(trends.stale_seconds(0, 203000), 3);

  trends.feed(Json{{"B", nullptr}}, 201000);  // a value, even null, is a sign of life
  QCOMPARE(trends.stale_flags(203999), std::vector<bool>({true, false, true}));
  QCOMPARE(trends.stale_seconds(0, 207500), 7);
  QCOMPARE(trends.stale_seconds(1, 203999), 0);
  // A new value ends it.
  trends.feed(Json{{"A", 2}}, 208000);
  QCOMPARE(trends.stale_seconds(0, 208500), 0);
  QCOMPARE(trends.stale_seconds(99, 208500), 0);

  // A new visit starts afresh.
  trends.reset(trends.params(), 300000);
  QVERIFY(!trends.has_reports());
  QCOMPARE(trends.stale_flags(400000), std::vector<bool>({false, false, false}));
}

void LiveTrendsTest::parameters_and_reports() {
  LiveTrends trends;
  QSignalSpy updated(&trends, &LiveTrends::updated);
  // As on the page, a later entry with the same name takes the earlier one's place.
  trends.reset({{"RPM", "First", "rpm"}, {"ECT", "Coolant", "°C"}, {"RPM", "Second", "1/min"}}, 0);
  QCOMPARE(trends.size(), size_t(2));
  QCOMPARE(trends.param(0).display_name, QString("Second"));
  QCOMPARE(trends.series(0).figures().now, QString("-- 1/min"));
  QCOMPARE(trends.index_of("ECT"), std::optional<size_t>(1));
  QCOMPARE(trends.index_of("NOPE"), std::nullopt);

  // DATA that is not an object is no report.
  for (const Json& bad : {Json::array({1}), Json("RPM"), Json()}) QVERIFY(!trends.feed(bad, 1000));
  QVERIFY(!trends.has_reports());
  QCOMPARE(updated.count(), 0);
  QVERIFY(trends.feed(Json{{"RPM", 800}, {"UNSHOWN", 1}}, 1000));
  QCOMPARE(updated.count(), 1);
  QCOMPARE(trends.series(0).figures().now, QString("800 1/min"));
  QCOMPARE(trends.series(1).size(), size_t(0));
  // A clock that steps back counts as the latest time: the value joins that point.
  trends.feed(Json{{"RPM", 900}}, 500);
  QCOMPARE(trends.series(0).size(), size_t(1));
  QCOMPARE(trends.series(0).at(0).count, 2u);
  QCOMPARE(trends.series(0).figures().max, QString("900 1/min"));
}

// What a report lists: nothing before the first report, then bare values (the
// unit stands beside the name), "--" where a parameter had no number.
void LiveTrendsTest::report_figures() {
  LiveTrends trends;
  trends.reset({{"RPM", "Engine Speed", "rpm"}, {"GEAR", "Gear", ""}, {"ECT", "Coolant", "°C"}}, 0);
  QVERIFY(diag::report_live_figures(trends).empty());
  trends.feed(Json{{"RPM", 800}, {"GEAR", "N"}}, 1000);
  trends.feed(Json{{"RPM", 2400.5}, {"GEAR", "2"}}, 2000);
  const std::vector<diag::LiveFigure> figures = diag::report_live_figures(trends);
  QCOMPARE(figures.size(), size_t(3));
  const auto row = [](const diag::LiveFigure& f) { return QStringList{f.name, f.unit, f.last, f.min, f.max}; };
  QCOMPARE(row(figures[0]), (QStringList{"Engine Speed", "rpm", "2400.5", "800", "2400.5"}));
  QCOMPARE(row(figures[1]), (QStringList{"Gear", "", "2", "2", "2"}));
  QCOMPARE(row(figures[2]), (QStringList{"Coolant", "°C", "--", "--", "--"}));
}

QTEST_GUILESS_MAIN(LiveTrendsTest)
#include "test_live_trends.moc"
