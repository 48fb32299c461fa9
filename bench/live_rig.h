#pragma once
// The real Live page in the real window, and live reports streamed into it
// through the real bridge, for the benchmarks of the Live page, its trends and
// its recordings.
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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace bench {

// DynamicLivePage on the form's page_3 with LIVE_PARAMS shown parameters, the page
// showing in the realised window (run under the offscreen platform), painted once.
struct LiveRig {
  QTemporaryDir dir;
  QWidget window;
  diag::Form form;
  NullPublisher pub;
  std::unique_ptr<diag::DynamicLivePage> live;
  EventCounter counter;

  // False, with a line on standard error, when the page did not build every tile.
  bool build(const char* program) {
    const QString config = dir.filePath("config.json");
    diag::write_file_atomic(config, diag::to_file(live_config(), 4));
    diag::setup_window(&window, form);
    live = std::make_unique<diag::DynamicLivePage>(form.page_3, pub, config);
    live->pause_ms = 0;
    live->load_live_sensors();
    form.stackedWidget->setCurrentWidget(form.page_3);
    window.show();
    flush_screen(counter, now_ns());
    if (live->param_labels.size() == size_t(LIVE_PARAMS)) return true;
    std::fprintf(stderr, "%s: %zu tiles instead of %d\n", program, live->param_labels.size(), LIVE_PARAMS);
    return false;
  }
};

// `rate` live data reports a second for `seconds`, handed by a worker thread to the
// real bridge (decoded there and queued to the GUI thread, as the bus thread
// does), each numbered by a "SEQ" field so that its delivery lag is known.
class LiveStream {
 public:
  using Handler = std::function<void(const diag::BusMessage&, int64_t t_ns)>;

  LiveStream(int rate, int seconds)
      : rate_(rate),
        seconds_(seconds),
        total_(long(rate) * seconds),
        sent_(size_t(total_), 0),
        got_(size_t(total_), 0) {
    for (int k = 0; k < 16; ++k) payloads_.push_back(QByteArray::fromStdString(diag::to_wire(live_report(k))));
  }

  long total() const { return total_; }

  // Runs the stream: `handler` gets every JSON message on the GUI thread; returns
  // when every report has arrived, or some seconds after the last was due.
  void run(QObject* context, const Handler& handler) {
    auto connection =
        QObject::connect(&bridge_, &diag::MQTTBridge::message_received, context, [&](const diag::BusMessage& m) {
          const int64_t t = now_ns();
          if (!m.is_json()) return;
          const auto seq = diag::int_field(m.json(), "SEQ");
          if (seq && *seq >= 0 && *seq < total_) got_[size_t(*seq)] = t;
          handler(m, t);
          ++received_;
        });
    start_ns_ = now_ns();
    std::thread feeder([this] {
      const int64_t period = 1000000000LL / rate_;
      for (long i = 0; i < total_; ++i) {
        const int64_t due = start_ns_ + i * period;
        while (now_ns() < due) std::this_thread::sleep_for(std::chrono::microseconds(200));
        QByteArray p = payloads_[size_t(i % 16)];
        p.insert(1, QByteArray("\"SEQ\": ") + QByteArray::number(qlonglong(i)) + ", ");
        sent_[size_t(i)] = now_ns();
        bridge_.handle_message("dt/app_to_ui/resp", p);
      }
    });
    QTimer poll;
    poll.start(100);
    const int64_t deadline = start_ns_ + (seconds_ + 5) * 1000000000LL;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (received_.load() >= total_ || now_ns() > deadline) QApplication::quit();
    });
    QApplication::exec();
    feeder.join();
    QObject::disconnect(connection);
  }

  int64_t start_ns() const { return start_ns_; }

  // Delivery lags in milliseconds of the reports that arrived: all of them, those
  // of the first and those of the last 10 s.
  struct Lags {
    std::vector<double> all, first, last;
  };
  Lags lags() const {
    Lags out;
    const long window_n = std::min<long>(total_ / 2, long(rate_) * 10);
    for (long i = 0; i < total_; ++i) {
      if (!got_[size_t(i)]) continue;
      const double lag_ms = (got_[size_t(i)] - sent_[size_t(i)]) / 1e6;
      out.all.push_back(lag_ms);
      if (i < window_n) out.first.push_back(lag_ms);
      if (i >= total_ - window_n) out.last.push_back(lag_ms);
    }
    return out;
  }

 private:
  const int rate_, seconds_;
  const long total_;
  std::vector<int64_t> sent_, got_;
  std::vector<QByteArray> payloads_;
  diag::MQTTBridge bridge_;  // on the GUI thread, as the client's
  std::atomic<long> received_{0};
  int64_t start_ns_ = 0;
};

}  // namespace bench
