#pragma once
// Small helpers shared by the benchmark programs: clocks, process figures, the
// flush of pending repaints, event counting, a plain MQTT peer, and the one-line
// result format that scripts/bench reads ("BENCH key=value ...").
#include "bus/publisher.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QWidget;
struct mosquitto;
struct mosquitto_message;

namespace bench {

// The page benchmarks measure drawing, not sending: every command is dropped.
class NullPublisher : public diag::Publisher {
 public:
  bool publish(const std::string&, const std::string&, int, bool) override { return true; }
};

// CLOCK_MONOTONIC in nanoseconds: comparable across processes of one machine.
int64_t now_ns();
// Peak resident set (VmHWM) and current resident set (VmRSS) in KiB.
long peak_rss_kib();
long rss_kib();
// Copies /proc/self/smaps to `path` (nothing when `path` is empty): where the
// resident set lies, mapping by mapping, for a memory profile.
void save_smaps(const QString& path);
// User + system CPU time of the whole process (every thread) in nanoseconds.
int64_t cpu_ns();

// Command-line options of a benchmark program: --name=value or --flag.
class Args {
 public:
  Args(int argc, char** argv);
  QString text(const char* name, const QString& fallback = QString()) const;
  long long number(const char* name, long long fallback) const;
  bool flag(const char* name) const;

 private:
  std::map<std::string, std::string> values_;
};

// Prints "BENCH figure=<figure> k=v ..." on standard output and flushes.
void report(const char* figure, const std::vector<std::pair<std::string, double>>& values);

double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);

// Counts the events that show work on screen: paints, backing-store syncs
// (UpdateRequest on a top-level widget), layout requests, timer events, deferred
// deletes. Installed on the application, it sees every GUI-thread event.
class EventCounter : public QObject {
 public:
  EventCounter();
  ~EventCounter() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reset();

  long paints = 0;
  long syncs = 0;
  long layouts = 0;
  long timers = 0;
  long deletes = 0;
  long total() const { return paints + syncs + layouts + deletes; }
  // Timer events by the class of the timer's owner (QTimer: its parent's class).
  std::map<std::string, long> timer_owners;
  bool track_timer_owners = false;
};

// Runs the GUI thread's pending work until nothing visible is left: passes of
// processEvents until three passes in a row deliver no paint, sync, layout
// request or deferred delete. Returns the time at the end of the last pass that
// did such work (or `start_ns` when none did).
int64_t flush_screen(EventCounter& counter, int64_t start_ns);

// A plain libmosquitto peer with its own network thread (the services' side).
class Peer {
 public:
  explicit Peer(int port, const char* id);
  ~Peer();
  bool wait_connected(int ms);
  bool subscribe(const char* topic);
  bool publish(const char* topic, const std::string& payload, int qos = 0);
  // Called on the network thread for every message.
  void (*on_message)(void* ctx, const mosquitto_message* msg) = nullptr;
  void* ctx = nullptr;

 private:
  static void on_connect_cb(mosquitto*, void*, int);
  static void on_message_cb(mosquitto*, void*, const mosquitto_message*);
  mosquitto* m_ = nullptr;
  std::atomic<bool> connected_{false};
};

// The message both latency programs send: an ECU status report with a sequence number.
std::string latency_payload(long seq);

// The device's 1024 x 600 frameless top-level window flags.
void make_device_window(QWidget* w);

}  // namespace bench
