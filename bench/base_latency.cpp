// Baseline of the message latency: one libmosquitto client subscribed to a topic
// publishes on it and times each message from publish to its own message callback
// (network thread). --port, --messages=N, --interval-us.
#include "bench_util.h"

#include <mosquitto.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Both vectors are indexed by sequence number. The main thread fills `sent` and the network thread
// fills `got`, where 0 means that the message has not arrived.
struct Times {
  std::vector<int64_t> sent, got;
};

void on_message(void* ctx, const mosquitto_message* m) {
  // Read before the parsing, so that its cost is not counted as latency.
  const int64_t t = bench::now_ns();
  auto* times = static_cast<Times*>(ctx);
  const char* p = static_cast<const char*>(m->payload);
  // The first 'S' of the payload is the one of SEQ. In {"SEQ": 12, ...} six characters on from it
  // stands the 12, and strtol stops at the comma.
  const char* s = static_cast<const char*>(std::memchr(p, 'S', size_t(m->payloadlen)));
  if (!s) return;
  const long seq = std::strtol(s + 6, nullptr, 10);  // "SEQ": n
  if (seq >= 0 && size_t(seq) < times->got.size()) times->got[size_t(seq)] = t;
}
}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv);
  const int port = int(args.number("port", 1883));
  const long n = args.number("messages", 2000);
  const long interval_us = args.number("interval-us", 2000);
  mosquitto_lib_init();
  Times times;
  times.sent.assign(size_t(n), 0);
  times.got.assign(size_t(n), 0);
  long warm = 0;
  {
    // Leaving this block stops and joins the network thread, so `got` can be read below without a
    // lock.
    bench::Peer peer(port, "bench-baseline");
    // Set before subscribing, since messages can arrive from then on.
    peer.ctx = &times;
    peer.on_message = on_message;
    if (!peer.wait_connected(5000)) return 3;
    peer.subscribe("bench/latency");
    // subscribe only sends the request, so this leaves the broker time to act on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (long i = 0; i < n; ++i) {
      const std::string payload = bench::latency_payload(i);
      times.sent[size_t(i)] = bench::now_ns();
      peer.publish("bench/latency", payload);
      std::this_thread::sleep_for(std::chrono::microseconds(interval_us));
    }
    // Leaves the last messages time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)warm;
  }
  std::vector<double> us;
  for (long i = 0; i < n; ++i)
    if (times.got[size_t(i)]) us.push_back((times.got[size_t(i)] - times.sent[size_t(i)]) / 1e3);
  bench::report("latency", {{"median_us", bench::median(us)},
                            {"p99_us", bench::percentile(us, 99)},
                            {"received", double(us.size())},
                            {"sent", double(n)}});
  mosquitto_lib_cleanup();
  return us.size() == size_t(n) ? 0 : 4;
}
