// The Live page's trends, panel and recorder on the real Live page (the form's
// page_3 in the real window, 60 shown parameters), each parameter with a full
// series (3000 points) before timing. Run it under the offscreen platform.
//   --mode=report  --reports=N: the same report with the trend panel closed and
//                  open, alternately, each timed to the end of the repaint it
//                  causes (the trends are fed in both); medians, their ratio, and
//                  repaints and layout requests per report
//   --mode=open    --rounds=N: opening the trend panel with 3000 points to its
//                  first frame, a new one and one built once and opened again,
//                  against a bare QLabel shown over the page and a QDialog
//                  holding a QLabel, alternately
//   --mode=record  --rate=200 --seconds=60: a worker thread hands payloads to the
//                  real bridge at the rate; the GUI thread applies each to the page,
//                  the trends, the open panel and a recording; counts the rows
//                  written and the delivery lag of the first and the last 10 s
#include "live_rig.h"
#include "trend_common.h"

#include "records/trend_panel.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

qint64 now_ms() { return bench::now_ns() / 1000000; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "report");

  bench::LiveRig rig;
  if (!rig.build("bench_sys_trend")) return 3;
  diag::DynamicLivePage& live = *rig.live;
  diag::Form& form = rig.form;
  QWidget& window = rig.window;
  bench::EventCounter& counter = rig.counter;
  diag::LiveTrends trends;
  bench::fill_trends(trends, now_ms());
  if (trends.series(0).size() != diag::LiveSeries::MAX_POINTS) {
    std::fprintf(stderr, "bench_sys_trend: %zu points instead of 3000\n", trends.series(0).size());
    return 3;
  }

  if (mode == "report") {
    const int n = int(args.number("reports", 300));
    std::vector<diag::Json> reports;
    for (int k = 0; k < 16; ++k) reports.push_back(bench::live_report(k));
    diag::TrendPanel panel(form.page_3, form.page_3->size());
    struct Side {
      std::vector<double> us;
      long syncs = 0, layouts = 0, paints = 0;
    } closed, open;
    for (int i = 0; i < 2 * (n + 20); ++i) {
      const bool panel_open = i % 2 == 1;
      if (panel_open && !panel.is_open()) panel.open(form.page_3, &trends, 0);
      if (!panel_open && panel.is_open()) panel.dismiss();
      bench::flush_screen(counter, bench::now_ns());
      counter.reset();
      // Consecutive reports differ, so every tile changes in both rounds.
      const diag::Json& r = reports[size_t(i) % reports.size()];
      const int64_t t0 = bench::now_ns();
      live.on_mqtt_response(r);
      trends.feed(r["DATA"], t0 / 1000000);  // the open panel follows it
      const int64_t t1 = bench::flush_screen(counter, t0);
      if (i < 40) continue;  // warm-up
      Side& side = panel_open ? open : closed;
      side.us.push_back((t1 - t0) / 1e3);
      side.syncs += counter.syncs;
      side.layouts += counter.layouts;
      side.paints += counter.paints;
    }
    const double c = bench::median(closed.us), o = bench::median(open.us);
    bench::report("trend_report", {{"closed_median_us", c}, {"open_median_us", o}, {"ratio", o / c},
                                   {"closed_syncs_per_report", double(closed.syncs) / n},
                                   {"open_syncs_per_report", double(open.syncs) / n},
                                   {"open_layouts_per_report", double(open.layouts) / n},
                                   {"open_paints_per_report", double(open.paints) / n}});
    return 0;
  }

  if (mode == "open") {
    const int rounds = int(args.number("rounds", 30));
    std::vector<double> panel_us, reopen_us, label_us, dialog_us;
    diag::TrendPanel kept(form.page_3, form.page_3->size());  // built once, as a page may keep it
    for (int i = 0; i < rounds + 3; ++i) {
      // The kept panel opened again over the page.
      int64_t t0 = bench::now_ns();
      kept.open(form.page_3, &trends, size_t(i) % trends.size());
      int64_t t1 = bench::flush_screen(counter, t0);
      if (i >= 3) reopen_us.push_back((t1 - t0) / 1e3);
      kept.dismiss();
      bench::flush_screen(counter, bench::now_ns());

      // A new panel: made, filled from 3000 points and shown, to its first frame.
      t0 = bench::now_ns();
      auto panel = std::make_unique<diag::TrendPanel>(form.page_3, form.page_3->size());
      panel->open(form.page_3, &trends, 0);
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) panel_us.push_back((t1 - t0) / 1e3);
      panel.reset();
      bench::flush_screen(counter, bench::now_ns());

      // A bare QLabel over the page.
      t0 = bench::now_ns();
      auto label = std::make_unique<QLabel>(QStringLiteral("Engine Speed"), form.page_3);
      label->setGeometry(form.page_3->rect().adjusted(88, 30, -88, -30));
      label->setAutoFillBackground(true);
      label->show();
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) label_us.push_back((t1 - t0) / 1e3);
      label.reset();
      bench::flush_screen(counter, bench::now_ns());

      // A dialog window holding a QLabel.
      t0 = bench::now_ns();
      auto dialog = std::make_unique<QDialog>(&window);
      auto* box = new QVBoxLayout(dialog.get());
      box->addWidget(new QLabel(QStringLiteral("Engine Speed")));
      dialog->resize(705, 540);
      dialog->show();
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) dialog_us.push_back((t1 - t0) / 1e3);
      dialog.reset();
      bench::flush_screen(counter, bench::now_ns());
    }
    const double p = bench::median(panel_us), r = bench::median(reopen_us), l = bench::median(label_us),
                 d = bench::median(dialog_us);
    bench::report("trend_open", {{"new_panel_median_us", p}, {"kept_panel_median_us", r}, {"label_median_us", l},
                                 {"dialog_median_us", d}, {"new_ratio_to_label", p / l}, {"kept_ratio_to_label", r / l},
                                 {"new_ratio_to_dialog", p / d}, {"kept_ratio_to_dialog", r / d}});
    return 0;
  }

  // record
  const int seconds = int(args.number("seconds", 60));
  bench::LiveStream stream(int(args.number("rate", 200)), seconds);
  bench::RecordedLive recorded(live, form.page_3, trends, rig.dir.filePath("recordings"));
  if (!recorded.start(now_ms())) return 4;
  counter.reset();
  const int64_t c0 = bench::cpu_ns();
  stream.run(&window, [&](const diag::BusMessage& m, int64_t t) { recorded.apply(m, t); });
  const double cpu_pct = 100.0 * double(bench::cpu_ns() - c0) / (seconds * 1e9);
  const bench::LiveStream::Lags lags = stream.lags();
  bench::report("trend_record", {{"sent", double(stream.total())}, {"delivered", double(lags.all.size())}, {"rows", double(recorded.rows())},
                                 {"recording_ran_throughout", recorded.ran_throughout() ? 1.0 : 0.0},
                                 {"file_kib", recorded.file_bytes() / 1024.0},
                                 {"lag_p50_ms", bench::median(lags.all)},
                                 {"lag_p99_first_ms", bench::percentile(lags.first, 99)},
                                 {"lag_p99_last_ms", bench::percentile(lags.last, 99)},
                                 {"lag_max_ms", bench::percentile(lags.all, 100)},
                                 {"syncs_per_s", double(counter.syncs) / seconds}, {"cpu_pct", cpu_pct}});
  return 0;
}
