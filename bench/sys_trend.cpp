// The Live page's trends, panel and recorder as the front-end wires them
// (wire_live_records on the real Live page: the form's page_3 in the real window,
// 60 shown parameters, the page current), each parameter with a full series
// (3000 points) before timing. A report goes in through the page's
// on_mqtt_response and reaches the trends, the panel, the staleness check and
// the recorder by the wiring's own connections; the panel opens by the page's
// tile tap. Run it under the offscreen platform.
//   --mode=report  --reports=N: the same report with the trend panel closed, open
//                  and open with four parameters compared, in turn, each timed to
//                  the end of the repaint it causes (the trends are fed in all);
//                  medians, their ratios to closed, and repaints and layout
//                  requests per report
//   --mode=open    --rounds=N: opening the trend panel with 3000 points to its
//                  first frame, by a tap on a tile: the first tap of a new
//                  controller (the panel made then) and a later tap (the panel
//                  kept), against the same framed overlay holding one QLabel
//                  (made beforehand, shown the first time and again), a bare
//                  QLabel shown over the page, a QDialog holding a QLabel and the
//                  panel's look alone (an empty FramedOverlay), alternately; --grab=DIR also writes the
//                  window as it stands after the first frame of the first round's
//                  first and later tap (first_tap.png, later_tap.png), to compare
//                  the look before and after a change
//   --mode=record  --rate=200 --seconds=60: a worker thread hands payloads to the
//                  real bridge at the rate; the GUI thread gives each to the page,
//                  whose wiring feeds the trends, the open panel and a recording
//                  started with the panel's Record button; counts the rows written
//                  and the delivery lag of the first and the last 10 s
#include "bench_util.h"
#include "common/json_fields.h"
#include "live_common.h"
#include "trend_common.h"

#include "app/live_records_wiring.h"
#include "app/shell.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/dynamic_live.h"
#include "records/live/live_recorder.h"
#include "records/live/live_records_controller.h"
#include "records/live/live_trends.h"
#include "records/live/trend_panel.h"
#include "settings/config_files.h"
#include "ui/form.h"
#include "widgets/framed_overlay.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

namespace {

qint64 now_ms() { return bench::now_ns() / 1000000; }

// Every series full (3000 points), as after ten minutes on the page.
void fill(diag::LiveTrends& trends) { bench::fill_trends(trends, now_ms(), trends.params()); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const QString mode = args.text("mode", "report");

  QTemporaryDir dir;
  const diag::DevicePaths paths = diag::DevicePaths::under(dir.path());
  QDir().mkpath(dir.filePath("configs"));
  diag::write_file_atomic(paths.config_json, diag::to_file(bench::live_config(), 4));

  QWidget window;
  diag::Form form;
  diag::setup_window(&window, form);
  bench::NullPublisher pub;
  diag::DynamicLivePage live(form.page_3, pub, paths.config_json);
  live.pause_ms = 0;
  diag::LiveRecordsController::Options options;
  options.clock = now_ms;
  // The wiring as the front-end has it; the open mode makes its own per round.
  diag::LiveRecordsController* records =
      mode == "open" ? nullptr : diag::wire_live_records(live, *form.stackedWidget, paths, options);
  // As the sidebar does it: build, then show.
  live.load_live_sensors();
  form.stackedWidget->setCurrentWidget(form.page_3);
  window.show();
  bench::EventCounter counter;
  bench::flush_screen(counter, bench::now_ns());
  if (live.param_labels.size() != size_t(bench::LIVE_PARAMS)) {
    std::fprintf(stderr, "bench_sys_trend: %zu tiles instead of %d\n", live.param_labels.size(), bench::LIVE_PARAMS);
    return 3;
  }
  auto filled = [&](diag::LiveRecordsController* r) {
    fill(r->trends());
    if (r->trends().series(0).size() == diag::LiveSeries::MAX_POINTS) return true;
    std::fprintf(stderr, "bench_sys_trend: %zu points instead of 3000\n", r->trends().series(0).size());
    return false;
  };
  if (records && !filled(records)) return 3;

  if (mode == "report") {
    const int n = int(args.number("reports", 300));
    std::vector<diag::Json> reports;
    for (int k = 0; k < 16; ++k) reports.push_back(bench::live_report(k));
    // The panel is made at the first tap; opened and closed again from then on.
    emit live.tile_tapped(0);
    diag::TrendPanel* panel = records->panel();
    if (!panel || !panel->is_open()) return 3;
    struct Side {
      std::vector<double> us;
      long syncs = 0, layouts = 0, paints = 0;
    } closed, open, compared;
    for (int i = 0; i < 3 * (n + 20); ++i) {
      const int side_of = i % 3;                                        // 0 closed, 1 open, 2 open with four parameters
      if (side_of == 1 && !panel->is_open()) emit live.tile_tapped(0);  // one line again
      if (side_of == 2)
        for (size_t k = 1; panel->shown_lines().size() < 4 && k < records->trends().size(); ++k) panel->toggle_line(k);
      if (side_of == 0 && panel->is_open()) panel->dismiss();
      bench::flush_screen(counter, bench::now_ns());
      counter.reset();
      // Consecutive reports differ, so every tile changes in every round.
      const diag::Json& r = reports[size_t(i) % reports.size()];
      const int64_t t0 = bench::now_ns();
      live.on_mqtt_response(r);  // the wiring feeds the trends; the open panel follows
      const int64_t t1 = bench::flush_screen(counter, t0);
      if (i < 60) continue;  // warm-up
      Side& side = side_of == 0 ? closed : side_of == 1 ? open : compared;
      side.us.push_back((t1 - t0) / 1e3);
      side.syncs += counter.syncs;
      side.layouts += counter.layouts;
      side.paints += counter.paints;
    }
    if (panel->shown_lines().size() != 4 && panel->is_open()) return 3;
    const double c = bench::median(closed.us), o = bench::median(open.us), o4 = bench::median(compared.us);
    bench::report("trend_report", {{"closed_median_us", c},
                                   {"open_median_us", o},
                                   {"open4_median_us", o4},
                                   {"ratio", o / c},
                                   {"ratio4", o4 / c},
                                   {"closed_syncs_per_report", double(closed.syncs) / n},
                                   {"open_syncs_per_report", double(open.syncs) / n},
                                   {"open_layouts_per_report", double(open.layouts) / n},
                                   {"open_paints_per_report", double(open.paints) / n},
                                   {"open4_syncs_per_report", double(compared.syncs) / n},
                                   {"open4_layouts_per_report", double(compared.layouts) / n},
                                   {"open4_paints_per_report", double(compared.paints) / n}});
    return 0;
  }

  if (mode == "open") {
    const int rounds = int(args.number("rounds", 30));
    const QString grab_dir = args.text("grab");
    auto grab = [&](int round, const char* name) {
      if (grab_dir.isEmpty() || round != 0) return;
      window.screen()->grabWindow(window.winId()).save(QDir(grab_dir).filePath(QString::fromLatin1(name)));
    };
    std::vector<double> panel_us, reopen_us, label_us, dialog_us, overlay_us, framed_first_us, framed_again_us;
    for (int i = 0; i < rounds + 3; ++i) {
      // A new controller: its first tap makes the panel, filled from 3000 points
      // and shown, to its first frame.
      diag::LiveRecordsController* fresh = diag::wire_live_records(live, *form.stackedWidget, paths, options);
      if (!filled(fresh)) return 3;
      bench::flush_screen(counter, bench::now_ns());
      int64_t t0 = bench::now_ns();
      emit live.tile_tapped(0);
      int64_t t1 = bench::flush_screen(counter, t0);
      if (i >= 3) panel_us.push_back((t1 - t0) / 1e3);
      grab(i, "first_tap.png");
      if (!fresh->panel() || !fresh->panel()->is_open()) return 3;
      fresh->panel()->dismiss();
      bench::flush_screen(counter, bench::now_ns());

      // The kept panel opened again, on another tile.
      t0 = bench::now_ns();
      emit live.tile_tapped(1 + i % (bench::LIVE_PARAMS - 1));
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) reopen_us.push_back((t1 - t0) / 1e3);
      grab(i, "later_tap.png");
      fresh->panel()->dismiss();
      delete fresh;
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

      // The look alone: the dimmed layer, the empty white frame and "Close", made
      // and laid over the page as the panel's base class does it.
      t0 = bench::now_ns();
      auto overlay = std::make_unique<diag::FramedOverlay>(nullptr, form.page_3->size(),
                                                           QSize(int(form.page_3->width() * 0.8), int(600 * 0.9)),
                                                           QColor(0, 0, 0, 180));
      overlay->attach_to(form.page_3);
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) overlay_us.push_back((t1 - t0) / 1e3);
      overlay.reset();
      bench::flush_screen(counter, bench::now_ns());

      // The baseline: the same framed overlay (dimmed layer, white frame, "Close")
      // holding one QLabel, made over the page beforehand as the panel is; its
      // first showing, then shown again after hiding.
      auto framed = std::make_unique<diag::FramedOverlay>(form.page_3, form.page_3->size(),
                                                          QSize(int(form.page_3->width() * 0.8), int(600 * 0.9)),
                                                          QColor(0, 0, 0, 180));
      framed->content_layout->insertWidget(0, new QLabel(QStringLiteral("Engine Speed")));
      framed->hide();
      framed->ensurePolished();
      bench::flush_screen(counter, bench::now_ns());
      t0 = bench::now_ns();
      framed->attach_to(form.page_3);
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) framed_first_us.push_back((t1 - t0) / 1e3);
      framed->hide();
      bench::flush_screen(counter, bench::now_ns());
      t0 = bench::now_ns();
      framed->raise();
      framed->show();
      t1 = bench::flush_screen(counter, t0);
      if (i >= 3) framed_again_us.push_back((t1 - t0) / 1e3);
      framed.reset();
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
                 d = bench::median(dialog_us), v = bench::median(overlay_us);
    bench::report("trend_open", {{"new_panel_median_us", p},
                                 {"kept_panel_median_us", r},
                                 {"label_median_us", l},
                                 {"dialog_median_us", d},
                                 {"overlay_median_us", v},
                                 {"framed_first_median_us", bench::median(framed_first_us)},
                                 {"framed_again_median_us", bench::median(framed_again_us)},
                                 {"new_ratio_to_label", p / l},
                                 {"kept_ratio_to_label", r / l},
                                 {"new_ratio_to_dialog", p / d},
                                 {"kept_ratio_to_dialog", r / d}});
    return 0;
  }

  // record
  const int rate = int(args.number("rate", 200));
  const int seconds = int(args.number("seconds", 60));
  const long total = long(rate) * seconds;
  std::vector<int64_t> sent(size_t(total), 0), got(size_t(total), 0);
  std::atomic<long> received{0};
  // The panel opened by a tap, the recording started by its Record button.
  emit live.tile_tapped(0);
  if (!records->panel()) return 3;
  diag::LiveRecorder& recorder = records->recorder();
  // Ending the event loop ends the recording too; any earlier end is a failure.
  bool ended_early = false;
  QObject::connect(&recorder, &diag::LiveRecorder::stopped, [&](diag::LiveRecorder::StopCause cause) {
    if (cause != diag::LiveRecorder::StopCause::Shutdown) ended_early = true;
  });
  records->panel()->record_button->click();
  if (!recorder.recording()) return 4;
  diag::MQTTBridge bridge;  // on the GUI thread, as the client's
  QObject::connect(&bridge, &diag::MQTTBridge::message_received, &window, [&](const diag::BusMessage& m) {
    const int64_t t = bench::now_ns();
    if (!m.is_json()) return;
    const auto seq = diag::int_field(m.json(), "SEQ");
    if (seq && *seq >= 0 && *seq < total) got[size_t(*seq)] = t;
    live.on_mqtt_response(m.json());  // the wiring feeds, charts and records it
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
      bridge.handle_message("dt/app_to_ui/resp", p);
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
  const QString path = recorder.file_path();
  // Rows in the file: every line but the header.
  QFile csv(path);
  long rows = -1;
  if (csv.open(QIODevice::ReadOnly)) rows = long(csv.readAll().count("\r\n")) - 1;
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
  bench::report("trend_record", {{"sent", double(total)},
                                 {"delivered", double(delivered)},
                                 {"rows", double(rows)},
                                 {"recording_ran_throughout", ended_early ? 0.0 : 1.0},
                                 {"file_kib", csv.size() / 1024.0},
                                 {"lag_p50_ms", bench::median(all)},
                                 {"lag_p99_first_ms", bench::percentile(first, 99)},
                                 {"lag_p99_last_ms", bench::percentile(last, 99)},
                                 {"lag_max_ms", bench::percentile(all, 100)},
                                 {"syncs_per_s", double(counter.syncs) / seconds},
                                 {"cpu_pct", cpu_pct}});
  return 0;
}
