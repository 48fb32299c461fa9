// The real Live page (DynamicLivePage on the form's page_3 in the real window),
// shown on a realised window (run it under the offscreen platform).
//   --mode=report     --reports=N: each report given to on_mqtt_response, timed to
//                     the end of the repaint it causes; paints, syncs and layout
//                     requests per report
//   --mode=sustained  --rate=200 --seconds=60: a worker thread hands payloads to
//                     the real bridge (decode + queued signal) at the rate; the GUI
//                     thread applies them; the delivery lag shows whether the event
//                     queue grows
#include "live_rig.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "report");

  bench::LiveRig rig;
  if (!rig.build("bench_sys_live")) return 3;
  diag::DynamicLivePage& live = *rig.live;
  bench::EventCounter& counter = rig.counter;

  if (mode == "report") {
    const int n = int(args.number("reports", 300));
    std::vector<diag::Json> reports;
    for (int k = 0; k < 16; ++k) reports.push_back(bench::live_report(k));
    std::vector<double> us;
    long paints = 0, syncs = 0, layouts = 0;
    for (int i = 0; i < n + 20; ++i) {
      counter.reset();
      const int64_t t0 = bench::now_ns();
      live.on_mqtt_response(reports[i % reports.size()]);
      const int64_t t1 = bench::flush_screen(counter, t0);
      if (i < 20) continue;  // warm-up
      us.push_back((t1 - t0) / 1e3);
      paints += counter.paints;
      syncs += counter.syncs;
      layouts += counter.layouts;
    }
    bench::report("live", {{"median_us", bench::median(us)},
                           {"p90_us", bench::percentile(us, 90)},
                           {"syncs_per_report", double(syncs) / n},
                           {"paints_per_report", double(paints) / n},
                           {"layouts_per_report", double(layouts) / n}});
    return 0;
  }

  // sustained
  const int seconds = int(args.number("seconds", 60));
  bench::LiveStream stream(int(args.number("rate", 200)), seconds);
  counter.reset();
  const int64_t c0 = bench::cpu_ns();
  stream.run(&rig.window, [&](const diag::BusMessage& m, int64_t) { live.on_mqtt_response(m.json()); });
  const double cpu_pct = 100.0 * double(bench::cpu_ns() - c0) / (seconds * 1e9);
  // Lag of each delivered report, by time window: the first and the last 10 s.
  const bench::LiveStream::Lags lags = stream.lags();
  bench::report("live_sustained", {{"sent", double(stream.total())},
                                   {"delivered", double(lags.all.size())},
                                   {"lag_p50_ms", bench::median(lags.all)},
                                   {"lag_p99_first_ms", bench::percentile(lags.first, 99)},
                                   {"lag_p99_last_ms", bench::percentile(lags.last, 99)},
                                   {"lag_max_ms", bench::percentile(lags.all, 100)},
                                   {"syncs_per_s", double(counter.syncs) / seconds},
                                   {"cpu_pct", cpu_pct}});
  return 0;
}
