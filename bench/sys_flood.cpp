// A flood of live data reports against the real front-end, measured from outside.
// The front-end runs as its own process (bench_sys_app --mode=run: diag-ui's start-up
// with the bench's device root and broker) on an X server; this program is the
// diagnostic service's side and the user's finger:
//   * it closes the Connecting overlay with an ECU status report and taps the Live
//     row (a real pointer click through the X server's XTEST extension), so that
//     the Live page draws every report it takes;
//   * a second connection publishes --reports live data reports as fast as the
//     client library writes them (the broker's full rate), the last one carrying
//     "SAVSUC", whose log line marks the end of the flood (sent again until it is
//     seen: the broker sheds what a subscriber does not take in time);
//   * meanwhile it taps the Live row every --tap-ms and takes the time from the
//     button's release to the live data request that the tap publishes, and samples
//     the front-end's resident set every 100 ms.
// Prints the RSS before the flood, its peak and growth, the taps' latencies, the
// reports drawn (log lines) and the skipped-count lines.
//   --app=PATH (bench_sys_app) --root=DIR --port=N --reports=N
//   --tap-ms=N  the pause between two taps (each tap lands 12 px from the one
//               before, so that two taps never make a double click)
#include "bench_util.h"

#include <mosquitto.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The X server's XTEST extension, loaded at run time (only the shared libraries
// are installed, no headers).
class Pointer {
 public:
  bool open() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return false;
    open_display_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeButtonEvent"));
    if (!open_display_ || !flush_ || !sync_ || !motion_ || !button_) return false;
    display_ = open_display_(nullptr);
    return display_ != nullptr;
  }
  // Presses and releases the left button at (x, y); returns the release time.
  int64_t tap(int x, int y) {
    motion_(display_, -1, x, y, 0);
    button_(display_, 1, 1, 0);
    sync_(display_, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    button_(display_, 1, 0, 0);
    sync_(display_, 0);
    return bench::now_ns();
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_display_)(const char*) = nullptr;
  int (*flush_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
};

// The commands the front-end publishes, with their arrival times.
struct Commands {
  std::mutex mu;
  std::vector<std::pair<std::string, int64_t>> got;
  static void on_message(void* self, const mosquitto_message* m) {
    auto* c = static_cast<Commands*>(self);
    const int64_t t = bench::now_ns();
    std::lock_guard<std::mutex> lock(c->mu);
    c->got.emplace_back(std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)), t);
  }
  // The first arrival of `payload` after `after`, or 0.
  int64_t first_after(const std::string& payload, int64_t after) {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& [p, t] : got)
      if (t >= after && p == payload) return t;
    return 0;
  }
  // The arrival times of `payload`, in order.
  std::vector<int64_t> arrivals(const std::string& payload) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<int64_t> out;
    for (const auto& [p, t] : got)
      if (p == payload) out.push_back(t);
    return out;
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long count_of(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

long child_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

bool wait_until(const std::function<bool()>& done, int ms) {
  const int64_t end = bench::now_ns() + int64_t(ms) * 1000000;
  while (!done()) {
    if (bench::now_ns() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

const char* LIVE_NAMES[] = {"LOAD",    "ECT",    "STFT1", "LTFT1", "FP",      "MAP",     "RPM",   "VSS",
                            "TADV",    "IAT",    "MAF",   "TPS",   "O2S1",    "O2S2",    "RUNTM", "MILDIST",
                            "FRP",     "EGR",    "EVAP",  "FLI",   "WARMUPS", "CLRDIST", "BARO",  "VPWR",
                            "ABSLOAD", "LAMBDA", "AAT",   "EOT",   "FUELRATE"};

std::string live_report(long i) {
  std::string out = R"({"TYP": 1, "CMD": 2, "DATA": {)";
  int k = 0;
  for (const char* name : LIVE_NAMES) {
    out += (k ? ", \"" : "\"") + std::string(name) + "\": " + std::to_string((i * 7 + k) % 1000);
    ++k;
  }
  return out + "}}";
}

const char* const SAVED = R"({"TYP": 1, "CMD": 2, "DATA": {"msg": "SAVSUC"}})";

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv);
  const std::string app = args.text("app").toStdString();
  const std::string root = args.text("root").toStdString();
  const int port = int(args.number("port", 1883));
  const long reports = args.number("reports", 300000);
  const int tap_ms = int(args.number("tap-ms", 200));
  if (app.empty() || root.empty()) {
    std::fprintf(stderr, "bench_sys_flood: --app=PATH and --root=DIR are required\n");
    return 2;
  }
  mosquitto_lib_init();
  Pointer pointer;
  if (!pointer.open()) {
    std::fprintf(stderr, "bench_sys_flood: no X server with XTEST (DISPLAY)\n");
    return 2;
  }

  Commands commands;
  bench::Peer service(port, "bench-flood-service");
  service.ctx = &commands;
  service.on_message = &Commands::on_message;
  if (!service.wait_connected(5000) || !service.subscribe("dt/ui_to_app/cmd")) return 3;

  // The front-end, its output to a file.
  const std::string log_path = root + "/frontend.log";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{app, "--mode=run", "--root=" + root, "--port=" + std::to_string(port)};
  std::vector<char*> cargs;
  for (auto& w : words) cargs.push_back(w.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, cargs[0], &files, nullptr, cargs.data(), environ) != 0) return 3;
  auto stop = [&](int rc) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return rc;
  };
  auto log_has = [&](const char* text) { return read_file(log_path).find(text) != std::string::npos; };

  // Connected, overlay closed, the Live page shown.
  if (!wait_until([&] { return commands.first_after(R"({"TYP": 1, "CMD": 11})", 0) != 0; }, 15000)) return stop(4);
  if (!wait_until(
          [&] {
            service.publish("dt/app_to_ui/resp", R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return log_has("Loading closed.");
          },
          10000))
    return stop(5);
  int x = 0, y = 0;
  {
    const std::string log = read_file(log_path);
    const size_t at = log.find("BENCH-TARGET live_row ");
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "BENCH-TARGET live_row %d %d", &x, &y) != 2)
      return stop(6);
  }
  const std::string live_request = R"({"TYP": 1, "CMD": 2})";
  const int64_t first_tap = pointer.tap(x, y);
  if (!wait_until([&] { return commands.first_after(live_request, first_tap) != 0; }, 5000)) return stop(7);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long before_kib = child_kib(pid, "VmRSS:");

  // The flood, from a connection of its own.
  bench::Peer flood(port, "bench-flood");
  if (!flood.wait_connected(5000)) return stop(8);
  std::atomic<bool> published{false};
  const int64_t flood_start = bench::now_ns();
  int64_t flood_end = 0;
  std::thread publisher([&] {
    for (long i = 0; i < reports; ++i) flood.publish("dt/app_to_ui/resp", live_report(i));
    flood.publish("dt/app_to_ui/resp", SAVED);
    flood_end = bench::now_ns();
    published = true;
  });

  long max_kib = before_kib;
  std::vector<double> taps;
  long missed = 0;
  bool drained = false;
  int64_t next_tap = bench::now_ns() + int64_t(tap_ms) * 1000000;
  int64_t next_marker = 0;
  const int64_t deadline = bench::now_ns() + 240LL * 1000000000;
  while (!drained && bench::now_ns() < deadline) {
    max_kib = std::max(max_kib, child_kib(pid, "VmRSS:"));
    if (bench::now_ns() >= next_tap) {
      // Each tap on the Live row publishes the live data request twice (before and
      // after the tiles are built): the first one after the release is this tap's
      // answer, and the next tap waits until the second has come too.
      const size_t base = commands.arrivals(live_request).size();
      const int64_t released = pointer.tap(x, y + (taps.size() + size_t(missed)) % 2 * 12);
      int64_t acted = 0;
      wait_until(
          [&] {
            max_kib = std::max(max_kib, child_kib(pid, "VmRSS:"));
            const std::vector<int64_t> got = commands.arrivals(live_request);
            if (got.size() > base) acted = got[base];
            return got.size() >= base + 2;
          },
          5000);
      if (acted) {
        taps.push_back((acted - released) / 1e6);
      } else {
        ++missed;
      }
      next_tap = bench::now_ns() + int64_t(tap_ms) * 1000000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drained = published && log_has("Loading closed from SAVSUC");
    // The broker sheds what a subscriber does not take in time, the marker too:
    // once the flood is out, it is sent again until it is seen.
    if (published && !drained && bench::now_ns() >= next_marker) {
      service.publish("dt/app_to_ui/resp", SAVED);
      next_marker = bench::now_ns() + 500000000LL;
    }
  }
  const int64_t drained_at = bench::now_ns();
  publisher.join();
  const long peak_kib = child_kib(pid, "VmHWM:");
  const std::string log = read_file(log_path);
  const int rc = stop(drained ? 0 : 9);

  const double publish_s = (flood_end - flood_start) / 1e9;
  bench::report("flood", {{"reports", double(reports)},
                          {"publish_s", publish_s},
                          {"rate_per_s", reports / std::max(publish_s, 1e-9)},
                          {"drained_s", (drained_at - flood_start) / 1e9},
                          {"rss_before_mib", before_kib / 1024.0},
                          {"rss_max_mib", max_kib / 1024.0},
                          {"rss_growth_mib", (max_kib - before_kib) / 1024.0},
                          {"peak_growth_mib", (peak_kib - before_kib) / 1024.0},
                          {"taps", double(taps.size())},
                          {"taps_missed", double(missed)},
                          {"tap_median_ms", taps.empty() ? -1.0 : bench::median(taps)},
                          {"tap_max_ms", taps.empty() ? -1.0 : *std::max_element(taps.begin(), taps.end())},
                          {"drawn", double(count_of(log, "[DynamicLivePage] Live data updated from broker"))},
                          {"decoded", double(count_of(log, "[MQTT] ECU message received: {\"TYP\": 1, \"CMD\": 2"))},
                          {"skipped_lines", double(count_of(log, "[MQTT] ⚠️ Live data reports skipped: "))}});
  return rc;
}
