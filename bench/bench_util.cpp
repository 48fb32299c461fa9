/*
 * Gives the benchmark programs their clocks, process figures, option parsing, result line and MQTT
 * peer. Screen timings rest on two parts that work together: an EventCounter filters the
 * application's events, and flush_screen pumps the event loop until that counter stops moving,
 * then returns when the last visible work ended. A caller flushes, resets the counter, takes
 * now_ns, does its work and flushes again. Peer runs libmosquitto's network loop on a thread of
 * its own, so its callbacks arrive there and not on the caller's thread.
 */
#include "bench_util.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

#include <mosquitto.h>

#include <sys/resource.h>
#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

namespace bench {

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

namespace {
// `key` must include the colon. The number is read right behind it: atol skips the blanks and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. Returns -1 when no line starts with the
// key.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  }
  return -1;
}
}  // namespace

long peak_rss_kib() { return status_kib("VmHWM:"); }
long rss_kib() { return status_kib("VmRSS:"); }

void save_smaps(const QString& path) {
  if (path.isEmpty()) return;
  // Read to its end: a /proc file reports no size, which QFile::copy relies on.
  std::ifstream in("/proc/self/smaps");
  std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::trunc);
  out << in.rdbuf();
}

int64_t cpu_ns() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto tv = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_usec * 1000LL; };
  return tv(ru.ru_utime) + tv(ru.ru_stime);
}

// Splits at the first '=', so --smaps=a=b gives "a=b" for smaps. Arguments without a leading "--"
// are skipped, and a repeated option keeps its last value.
Args::Args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") continue;
    const std::string a(arg.substr(2));
    const size_t eq = a.find('=');
    if (eq == std::string::npos)
      values_[a].assign(1, '1');  // a bare flag
    else
      values_[a.substr(0, eq)] = a.substr(eq + 1);
  }
}

QString Args::text(const char* name, const QString& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : QString::fromStdString(it->second);
}

// The fallback serves only an absent option: a bare flag reads as 1, and text that is no number as
// 0.
long long Args::number(const char* name, long long fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : std::atoll(it->second.c_str());
}

bool Args::flag(const char* name) const { return values_.count(name) != 0; }

void report(const char* figure, const std::vector<std::pair<std::string, double>>& values) {
  std::string line = std::string("BENCH figure=") + figure;
  char buf[64];
  for (const auto& [k, v] : values) {
    // Six significant digits: 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    line += " " + k + "=" + buf;
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

double median(std::vector<double> v) { return percentile(std::move(v), 50.0); }

// Interpolates between the two nearest ranks and expects p from 0 to 100. For {10, 20, 30, 40} and
// p = 90 the position is 2.7, so the result is 30 * 0.3 + 40 * 0.7 = 37. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const double pos = (p / 100.0) * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(pos);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  const double frac = pos - static_cast<double>(lo);
  return v[lo] * (1.0 - frac) + v[hi] * frac;
}

// Needs the application object to exist already. The destructor copes with it being gone.
EventCounter::EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
EventCounter::~EventCounter() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void EventCounter::reset() {
  paints = syncs = layouts = timers = deletes = 0;
  timer_owners.clear();
}

bool EventCounter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint: ++paints; break;
    case QEvent::UpdateRequest:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) ++syncs;
      break;
    case QEvent::LayoutRequest: ++layouts; break;
    case QEvent::DeferredDelete: ++deletes; break;
    case QEvent::Timer:
      ++timers;
      if (track_timer_owners) {
        const QObject* owner = watched;
        // A QTimer receives its own timer events, so its parent tells more about who started it;
        // without a parent it is counted as itself.
        if (qobject_cast<const QTimer*>(watched) && watched->parent()) owner = watched->parent();
        ++timer_owners[owner->metaObject()->className()];
      }
      break;
    default: break;
  }
  // Only observes: returning true would keep the event from its receiver.
  return false;
}

int64_t flush_screen(EventCounter& counter, int64_t start_ns) {
  int64_t last_work = start_ns;
  int idle_passes = 0;
  while (idle_passes < 3) {
    // total() leaves timer events out, so a running timer that changes nothing on screen does not
    // keep this loop going. One that repaints in every few passes would.
    const long before = counter.total();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (counter.total() != before) {
      last_work = now_ns();
      idle_passes = 0;
    } else {
      ++idle_passes;
    }
  }
  return last_work;
}

// Starts the network thread only if the connection attempt succeeds; otherwise connected_ stays
// false and wait_connected runs into its timeout.
Peer::Peer(int port, const char* id) {
  m_ = mosquitto_new(id, true, this);
  mosquitto_connect_callback_set(m_, &Peer::on_connect_cb);
  mosquitto_message_callback_set(m_, &Peer::on_message_cb);
  if (mosquitto_connect(m_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS) mosquitto_loop_start(m_);
}

Peer::~Peer() {
  // The order matters: disconnecting lets the network loop end, the unforced stop waits for its
  // thread, and only then may the handle be destroyed.
  mosquitto_disconnect(m_);
  mosquitto_loop_stop(m_, false);
  mosquitto_destroy(m_);
}

bool Peer::wait_connected(int ms) {
  const int64_t end = now_ns() + ms * 1000000LL;
  while (!connected_ && now_ns() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return connected_;
}

// True means that the library took the request, not that the broker has confirmed it.
bool Peer::subscribe(const char* topic) { return mosquitto_subscribe(m_, nullptr, topic, 0) == MOSQ_ERR_SUCCESS; }

bool Peer::publish(const char* topic, const std::string& payload, int qos) {
  return mosquitto_publish(m_, nullptr, topic, static_cast<int>(payload.size()), payload.data(), qos, false) ==
         MOSQ_ERR_SUCCESS;
}

void Peer::on_connect_cb(mosquitto*, void* self, int rc) {
  if (rc == 0) static_cast<Peer*>(self)->connected_ = true;
}

void Peer::on_message_cb(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* p = static_cast<Peer*>(self);
  if (p->on_message) p->on_message(p->ctx, msg);
}

// base_latency.cpp finds the number by position, so SEQ must stay the first field, with one space
// after its colon.
std::string latency_payload(long seq) {
  char buf[128];
  std::snprintf(buf, sizeof buf, R"({"SEQ": %ld, "TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})", seq);
  return buf;
}

void make_device_window(QWidget* w) {
  w->resize(1024, 600);
  // Call this before show(), as changing the flags hides a visible widget.
  w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

}  // namespace bench
