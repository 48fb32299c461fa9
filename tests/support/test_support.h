#pragma once
// Shared test fixtures: a private mosquitto broker on a free loopback port, a bus
// probe that records what is published, a recording publisher, log capture and a
// temporary device tree. Nothing here touches the real device paths.
#include "bus/publisher.h"
#include "common/device_paths.h"
#include "common/json_text.h"
#include "common/log.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace diag::test {

// mosquitto 2 with a loopback listener, anonymous access, no persistence unless
// asked for.
class TestBroker {
 public:
  struct Options {
    // Appended to the configuration, for instance a bridge section.
    QString extra_config;
    // Sessions and queued messages kept across stop() and restart(), in the
    // broker's own temporary folder.
    bool persistence = false;
  };
  TestBroker();
  explicit TestBroker(Options options);
  ~TestBroker();
  // Starts on a free port (retries if the bind races). Returns false on failure.
  bool start();
  // Starts again on the same port (after stop()).
  bool restart();
  void stop();
  bool running() const;
  int port() const { return port_; }
  // The broker's own log (connections and disconnections included).
  QString log_path() const { return dir_.path() + QStringLiteral("/mosquitto.log"); }
  // How many lines of that log contain every one of `parts` (over all runs).
  int log_count(const QStringList& parts) const;
  // A port on which nothing listens (for "broker down" scenarios).
  static int free_port();

 private:
  bool launch();
  Options options_;
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
};

struct Published {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
};

// Records publish() calls; returns `result` for each.
class RecordingPublisher : public Publisher {
 public:
  bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) override;
  std::vector<Published> messages;
  std::vector<std::string> payloads() const;
  bool result = true;
};

// A libmosquitto subscriber (its own network thread) for end-to-end tests: it
// records what it receives and can publish as a peer (the services' side). With a
// client id it keeps a persistent session (no clean session), so that a broker
// with persistence queues its messages while it is away, even across a restart.
class BusProbe {
 public:
  explicit BusProbe(int port, std::vector<std::string> topics = {"#"}, const std::string& client_id = {});
  ~BusProbe();
  bool connected() const;
  bool wait_connected(int ms = 5000);
  // Waits (pumping the Qt event loop) until `count` messages were received.
  bool wait_for_count(size_t count, int ms = 5000);
  // Waits until a message with this payload (and topic, if given) was received.
  bool wait_for_payload(const std::string& payload, int ms = 5000, const std::string& topic = "");
  std::vector<Published> received() const;
  std::vector<std::string> payloads(const std::string& topic = "") const;
  void clear();
  bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false);

 private:
  static void on_message_cb(mosquitto*, void*, const mosquitto_message*);
  static void on_connect_cb(mosquitto*, void*, int);
  mosquitto* m_ = nullptr;
  std::vector<std::string> topics_;
  mutable std::mutex mu_;
  std::vector<Published> received_;
  bool connected_ = false;
};

// Captures diag::log_line output for the lifetime of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  bool contains(const QString& line) const;      // an exact line
  bool any_contains(const QString& part) const;  // a substring of any line
  void clear();

 private:
  mutable std::mutex mu_;
  QStringList lines_;
  LogSink previous_;
};

// A file under tests/data (the golden files and fixtures), whole; empty when it
// cannot be read.
QByteArray test_data(const QString& relative_path);

// A temporary device root: {root}/configs, {root}/bin/ui/icons.
// The device's layout under `root`, with the build tree's viewer module (what a
// test and the front-end it runs use in place of DevicePaths::device()).
inline DevicePaths device_paths_under(const QString& root) {
  DevicePaths p = DevicePaths::under(root);
  p.viewer_module = QStringLiteral(DIAG_VIEWER_MODULE_BUILD_PATH);
  return p;
}

class TempDevice {
 public:
  TempDevice();
  QString root() const { return dir_.path(); }
  DevicePaths paths() const { return device_paths_under(dir_.path()); }
  // Writes text to a path relative to the root (creating folders).
  void write(const QString& relative, const QByteArray& text) const;
  void write_json(const QString& relative, const Json& value, int indent = 2) const;
  QByteArray read(const QString& relative) const;

 private:
  QTemporaryDir dir_;
};

// Pumps the Qt event loop for about `ms` milliseconds.
void pump(int ms);

// Starts the bench simulator (diag-sim) on the broker at 127.0.0.1:`port` with the
// device files under `config_dir`, then `options`; its output is forwarded, or
// merged into one channel for a test that reads it. The caller checks
// waitForStarted().
void start_simulator(QProcess& sim, int port, const QString& config_dir, const QStringList& options = {},
                     QProcess::ProcessChannelMode mode = QProcess::ForwardedChannels);

}  // namespace diag::test
