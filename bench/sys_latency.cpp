// Message latency of the real bus client: a peer (the diagnostic service's side)
// publishes on "dt/app_to_ui/resp"; the real MQTTClientThread receives it, its
// bridge decodes it and queues it to the GUI thread, where a handler connected as
// main connects the router records the time. --port, --messages=N, --interval-us.
#include "bench_util.h"

#include "bus/messages.h"
#include "bus/mqtt.h"
#include "common/json_fields.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bench::Args args(argc, argv);
  const int port = int(args.number("port", 1883));
  const long n = args.number("messages", 2000);
  const long interval_us = args.number("interval-us", 2000);

  diag::mqtt_lib_init();
  std::vector<int64_t> sent(size_t(n), 0), got(size_t(n), 0);
  std::atomic<long> received{0};
  std::atomic<bool> warm{false};
  QObject receiver;
  diag::MQTTClientThread bus("127.0.0.1", port);
  QObject::connect(&bus.bridge(), &diag::MQTTBridge::message_received, &receiver, [&](const diag::BusMessage& m) {
    const int64_t t = bench::now_ns();
    if (!m.is_json()) return;
    const auto seq = diag::int_field(m.json(), "SEQ");
    if (!seq) return;
    if (*seq < 0) {
      warm = true;
      return;
    }
    if (*seq < n) got[size_t(*seq)] = t;
    ++received;
  });
  bus.start();

  bench::Peer peer(port, "bench-service");
  if (!peer.wait_connected(5000)) return 3;
  auto payload = [](long seq) { return bench::latency_payload(seq); };
  // Until the client has subscribed, warm-up messages go nowhere.
  const int64_t warm_deadline = bench::now_ns() + 15000000000LL;
  while (!warm && bench::now_ns() < warm_deadline) {
    peer.publish(diag::msg::TOPIC_APP_RESP, payload(-1));
    const int64_t until = bench::now_ns() + 100000000LL;
    while (!warm && bench::now_ns() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  if (!warm) return 4;

  std::thread publisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (long i = 0; i < n; ++i) {
      const std::string p = payload(i);
      sent[size_t(i)] = bench::now_ns();
      peer.publish(diag::msg::TOPIC_APP_RESP, p);
      std::this_thread::sleep_for(std::chrono::microseconds(interval_us));
    }
  });
  QTimer poll;
  const int64_t deadline = bench::now_ns() + (n * interval_us / 1000 + 10000) * 1000000LL;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (received >= n || bench::now_ns() > deadline) QApplication::quit();
  });
  poll.start(50);
  app.exec();
  publisher.join();
  bus.shutdown();
  std::vector<double> us;
  for (long i = 0; i < n; ++i)
    if (got[size_t(i)]) us.push_back((got[size_t(i)] - sent[size_t(i)]) / 1e3);
  bench::report("latency", {{"median_us", bench::median(us)},
                            {"p99_us", bench::percentile(us, 99)},
                            {"received", double(us.size())},
                            {"sent", double(n)}});
  return us.size() == size_t(n) ? 0 : 5;
}
