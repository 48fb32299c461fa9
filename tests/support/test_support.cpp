/*
 * Implements the fixtures that let tests run against a real broker process and watch what passes
 * over it. TestBroker writes a configuration, starts mosquitto and waits until its port accepts
 * connections; BusProbe then connects as a client. The probe's callbacks run on libmosquitto's
 * thread and share its records with the test thread under a mutex, while the waiting methods pump
 * the Qt event loop so that code under test keeps running. LogCapture and TempDevice do the same
 * service for log lines and device files.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>

#include <algorithm>

namespace diag::test {

namespace {
struct MosqInit {
  MosqInit() { mosquitto_lib_init(); }
};
// The function's static runs mosquitto_lib_init() once, however many probes are made; the library
// wants it before its other calls.
void ensure_mosq_init() { static MosqInit init; }
}  // namespace

void pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    // Handles what is pending for up to 10 ms, and the short sleep keeps the loop from spinning,
    // so a pump may overrun `ms` slightly.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

void start_simulator(QProcess& sim, int port, const QString& config_dir, const QStringList& options,
                     QProcess::ProcessChannelMode mode) {
  sim.setProcessChannelMode(mode);
  sim.start(DIAG_SIM_PATH,
            QStringList{"--host", "127.0.0.1", "--port", QString::number(port), "--config-dir", config_dir} + options);
}

// ---------------- TestBroker ----------------

TestBroker::TestBroker() = default;
TestBroker::TestBroker(Options options) : options_(std::move(options)) {}
TestBroker::~TestBroker() { stop(); }

int TestBroker::free_port() {
  QTcpServer s;
  // Port 0 lets the system pick a free one. The server closes on return, so another process can
  // take the port before the broker binds it; start() therefore tries again with a new one.
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

bool TestBroker::launch() {
  const QString conf = dir_.path() + "/mosquitto.conf";
  QFile f(conf);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QString text = QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port_);
  if (options_.persistence) {
    // Run as root, mosquitto would drop to its own user, which cannot write here.
    text += QStringLiteral("persistence true\npersistence_location %1/\nuser root\n").arg(dir_.path());
  } else {
    text += QStringLiteral("persistence false\n");
  }
  text += options_.extra_config + QLatin1Char('\n');
  f.write(text.toUtf8());
  // Closed before the broker starts, so that the whole text is in the file when it is read.
  f.close();
  proc_ = std::make_unique<QProcess>();
  proc_->setProcessChannelMode(QProcess::MergedChannels);
  proc_->setStandardOutputFile(dir_.path() + "/mosquitto.log", QIODevice::Append);
  proc_->start(QStringLiteral(MOSQUITTO_BROKER_PATH), {"-c", conf});
  if (!proc_->waitForStarted(5000)) return false;
  QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired()) {
    // A broker that cannot use its port or configuration exits, and this ends the wait at once
    // instead of after 5 seconds.
    if (proc_->state() != QProcess::Running) return false;
    QTcpSocket sock;
    sock.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
    // An accepted connection shows that the listener is up; a running process alone does not.
    if (sock.waitForConnected(200)) return true;
    QThread::msleep(20);
  }
  return false;
}

bool TestBroker::start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    if (launch()) return true;
    // Clears away the failed process before launch() makes the next one.
    stop();
  }
  return false;
}

bool TestBroker::restart() {
  stop();
  // The port has to stay the same for clients that reconnect, so a failed launch is repeated after
  // 100 ms instead of moving to another port.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (launch()) return true;
    stop();
    QThread::msleep(100);
  }
  return false;
}

void TestBroker::stop() {
  if (!proc_) return;
  if (proc_->state() != QProcess::NotRunning) {
    // Asked to end first, since mosquitto saves its persistent sessions on an orderly exit; it is
    // killed only after 3 seconds without one.
    proc_->terminate();
    if (!proc_->waitForFinished(3000)) {
      proc_->kill();
      proc_->waitForFinished(3000);
    }
  }
  // With the process gone a second stop() returns at the top, so the destructor may follow an
  // explicit stop().
  proc_.reset();
}

int TestBroker::log_count(const QStringList& parts) const {
  QFile f(log_path());
  if (!f.open(QIODevice::ReadOnly)) return 0;
  int n = 0;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    // A line counts once however often a part occurs in it. With no parts every piece counts, the
    // empty one after the last newline included.
    n += std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return line.contains(p); }) ? 1 : 0;
  }
  return n;
}

bool TestBroker::running() const { return proc_ && proc_->state() == QProcess::Running; }

// ---------------- RecordingPublisher ----------------

bool RecordingPublisher::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
  // Recorded even when `result` is false, so a test can see what was attempted during a simulated
  // failure.
  messages.push_back({topic, payload, qos, retain});
  return result;
}

std::vector<std::string> RecordingPublisher::payloads() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.payload);
  return out;
}

// ---------------- BusProbe ----------------

BusProbe::BusProbe(int port, std::vector<std::string> topics, const std::string& client_id)
    : topics_(std::move(topics)) {
  ensure_mosq_init();
  // Without an id the library makes one up, which it allows only with a clean session. `this`
  // comes back to the static callbacks as `self`.
  m_ = client_id.empty() ? mosquitto_new(nullptr, true, this) : mosquitto_new(client_id.c_str(), false, this);
  mosquitto_connect_callback_set(m_, &BusProbe::on_connect_cb);
  mosquitto_message_callback_set(m_, &BusProbe::on_message_cb);
  // The network thread starts only after a successful connect; otherwise connected() stays false
  // and wait_connected() runs into its timeout.
  if (mosquitto_connect(m_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) mosquitto_loop_start(m_);
}

BusProbe::~BusProbe() {
  // The order matters: the disconnect lets the network thread end, loop_stop() without force waits
  // for that, and only then may the client the thread was using be destroyed.
  mosquitto_disconnect(m_);
  mosquitto_loop_stop(m_, false);
  mosquitto_destroy(m_);
}

void BusProbe::on_connect_cb(mosquitto* m, void* self, int rc) {
  auto* p = static_cast<BusProbe*>(self);
  if (rc != 0) return;
  // Subscribing here rather than in the constructor repeats it after an automatic reconnect, when
  // a clean session has lost its subscriptions.
  for (const auto& t : p->topics_) mosquitto_subscribe(m, nullptr, t.c_str(), 1);
  // The SUBACK is not awaited; a short settle in wait_connected covers it.
  std::lock_guard<std::mutex> lock(p->mu_);
  p->connected_ = true;
}

void BusProbe::on_message_cb(mosquitto*, void* self, const mosquitto_message* m) {
  auto* p = static_cast<BusProbe*>(self);
  Published rec;
  rec.topic = m->topic;
  // Copied by length, since a payload may contain zero bytes and has no terminator; the library
  // frees the message after the callback.
  rec.payload.assign(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
  rec.qos = m->qos;
  rec.retain = m->retain;
  std::lock_guard<std::mutex> lock(p->mu_);
  p->received_.push_back(std::move(rec));
}

bool BusProbe::connected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connected_;
}

bool BusProbe::wait_connected(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (connected()) {
      pump(100);
      return true;
    }
    pump(10);
  }
  return false;
}

bool BusProbe::wait_for_count(size_t count, int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    {
      // The inner scope releases the mutex before pumping; held through the pump, it would block
      // on_message_cb() and no message could arrive.
      std::lock_guard<std::mutex> lock(mu_);
      if (received_.size() >= count) return true;
    }
    pump(10);
  }
  // One more look after the deadline, for a message that came in during the last pump.
  std::lock_guard<std::mutex> lock(mu_);
  return received_.size() >= count;
}

bool BusProbe::wait_for_payload(const std::string& payload, int ms, const std::string& topic) {
  QDeadlineTimer deadline(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& r : received_)
        if (r.payload == payload && (topic.empty() || r.topic == topic)) return true;
    }
    // Tested after the search, so even a wait of 0 ms checks the messages already received.
    if (deadline.hasExpired()) return false;
    pump(10);
  }
}

// Returns a copy, because the network thread may append to the original at any time.
std::vector<Published> BusProbe::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::vector<std::string> BusProbe::payloads(const std::string& topic) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : received_)
    if (topic.empty() || r.topic == topic) out.push_back(r.payload);
  return out;
}

void BusProbe::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
}

bool BusProbe::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
  // True means that the library accepted the message, not that the broker or a subscriber has it.
  return mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain) ==
         MOSQ_ERR_SUCCESS;
}

// ---------------- LogCapture ----------------

LogCapture::LogCapture() {
  // The sink holds `this`, so the destructor has to put the previous one back. Nested captures
  // must end in reverse order, or an ended one's sink would be reinstated. Lines are not passed on
  // to the previous sink.
  previous_ = set_log_sink([this](const QString& line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_ << line;
  });
}

LogCapture::~LogCapture() { set_log_sink(previous_); }

QStringList LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool LogCapture::contains(const QString& line) const { return lines().contains(line); }

bool LogCapture::any_contains(const QString& part) const {
  // Walks a copy from lines(), so logging from other threads is not blocked during the search.
  for (const auto& l : lines())
    if (l.contains(part)) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

// ---------------- TempDevice ----------------

TempDevice::TempDevice() {
  QDir(dir_.path()).mkpath("configs/dtc");
  QDir(dir_.path()).mkpath("bin/ui/icons");
}

void TempDevice::write(const QString& relative, const QByteArray& text) const {
  const QString path = dir_.path() + "/" + relative;
  // Creates the parent folders first, as QFile does not; for "configs/dtc/a.json" that is
  // configs/dtc under the root.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text);
}

void TempDevice::write_json(const QString& relative, const Json& value, int indent) const {
  write(relative, QByteArray::fromStdString(to_file(value, indent)));
}

QByteArray TempDevice::read(const QString& relative) const {
  QFile f(dir_.path() + "/" + relative);
  // A missing file and an empty one give the same empty result.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QByteArray test_data(const QString& relative_path) {
  QFile f(QStringLiteral(TEST_DATA_DIR "/") + relative_path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace diag::test
