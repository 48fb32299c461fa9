// The real Live page (DynamicLivePage on the form's page_3 in the real window),
// shown on a realised window (run it under the offscreen platform).
//   --mode=report     --reports=N: each report given to on_mqtt_response, timed to
//                     the end of the repaint it causes; paints, syncs and layout
//                     requests per report
//   --mode=sustained  --rate=200 --seconds=60: a worker thread hands payloads to
//                     the real bridge (decode + queued signal) at the rate; the GUI
//                     thread applies them; the delivery lag shows whether the event
//                     queue grows
#include "bench_util.h"
#include "live_common.h"

#include "app/shell.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "common/json_fields.h"
#include "pages/dynamic_live.h"
#include "settings/config_files.h"
#include "ui/form.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "report");

  QTemporaryDir dir;
  const QString config = dir.filePath("config.json");
  diag::write_file_atomic(config, diag::to_file(bench::live_config(), 4));

  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  bench::NullPublisher pub;
  diag::DynamicLivePage live(form.page_3, pub, config);
  live.pause_ms = 0;
  live.load_live_sensors();
  form.stackedWidget->setCurrentWidget(form.page_3);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  if (live.param_labels.size() != size_t(bench::LIVE_PARAMS)) {
    std::fprintf(stderr, "bench_sys_live: %zu tiles instead of %d\n", live.param_labels.size(), bench::LIVE_PARAMS);
    return 3;
  }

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
    bench::report("live", {{"median_us", bench::median(us)}, {"p90_us", bench::percentile(us, 90)},
                           {"syncs_per_report", double(syncs) / n}, {"paints_per_report", double(paints) / n},
                           {"layouts_per_report", double(layouts) / n}});
    return 0;
  }

  // sustained
  const int rate = int(args.number("rate", 200));
  const int seconds = int(args.number("seconds", 60));
  const long total = long(rate) * seconds;
  std::vector<int64_t> sent(size_t(total), 0), got(size_t(total), 0);
  std::atomic<long> received{0};
  diag::mqtt_bridge();  // created on the GUI thread
  QObject::connect(&diag::mqtt_bridge(), &diag::MQTTBridge::message_received, &window,
                   [&](const diag::BusMessage& m) {
                     const int64_t t = bench::now_ns();
                     if (!m.is_json()) return;
                     const auto seq = diag::int_field(m.json(), "SEQ");
                     if (seq && *seq >= 0 && *seq < total) got[size_t(*seq)] = t;
                     live.on_mqtt_response(m.json());
                     ++received;
                   });
  std::vector<QByteArray> payloads;
  for (int k = 0; k < 16; ++k) payloads.push_back(QByteArray::fromStdString(diag::to_wire(bench::live_report(k))));
  counter.reset();
  const int64_t c0 = bench::cpu_ns();
  std::thread feeder([&] {
    const int64_t period = 1000000000LL / rate;
    const int64_t start = bench::now_ns();
    for (long i = 0; i < total; ++i) {
      const int64_t due = start + i * period;
      while (bench::now_ns() < due) std::this_thread::sleep_for(std::chrono::microseconds(200));
      QByteArray p = payloads[size_t(i % 16)];
      p.insert(1, QByteArray("\"SEQ\": ") + QByteArray::number(qlonglong(i)) + ", ");
      sent[size_t(i)] = bench::now_ns();
      diag::mqtt_bridge().handle_message("dt/app_to_ui/resp", p);
    }
  });
  QTimer poll;
  poll.start(100);
  const int64_t deadline = bench::now_ns() + (seconds + 5) * 1000000000LL;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (received.load() >= total || bench::now_ns() > deadline) QApplication::quit();
  });
  app.exec();
  feeder.join();
  const double cpu_pct = 100.0 * double(bench::cpu_ns() - c0) / (seconds * 1e9);
  // Lag of each delivered report, by time window: the first and the last 10 s.
  std::vector<double> first, last, all;
  const long window_n = std::min<long>(total / 2, long(rate) * 10);
  long delivered = 0;
  for (long i = 0; i < total; ++i) {
    if (!got[size_t(i)]) continue;
    ++delivered;
    const double lag_ms = (got[size_t(i)] - sent[size_t(i)]) / 1e6;
    all.push_back(lag_ms);
    if (i < window_n) first.push_back(lag_ms);
    if (i >= total - window_n) last.push_back(lag_ms);
  }
  bench::report("live_sustained", {{"sent", double(total)}, {"delivered", double(delivered)},
                                   {"lag_p50_ms", bench::median(all)}, {"lag_p99_first_ms", bench::percentile(first, 99)},
                                   {"lag_p99_last_ms", bench::percentile(last, 99)}, {"lag_max_ms", bench::percentile(all, 100)},
                                   {"syncs_per_s", double(counter.syncs) / seconds}, {"cpu_pct", cpu_pct}});
  return 0;
}
