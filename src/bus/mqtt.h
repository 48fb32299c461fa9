#pragma once
// The front-end's one connection to the broker.
//
//  * MQTTClientThread: a bus thread running a small connection state machine
//    (connect, wait for the acknowledgement, publish the retained start command after
//    every acknowledgement). libmosquitto's own network thread runs the connect,
//    message and disconnect handlers and re-establishes a lost connection by itself.
//  * client(): the shared publishing object, safe from any thread.
//  * MessageDecoder: the client's decoding thread. The network thread only copies
//    each incoming payload and hands it over, so that no payload, however large,
//    delays the connection's keep-alive.
//  * MQTTBridge / mqtt_bridge(): the single GUI-thread object whose two signals carry
//    each decoded incoming message from the decoding thread to the GUI thread
//    (queued: handlers run in the GUI event loop, one at a time, in arrival order).
#include "bus/bus_message.h"
#include "bus/publisher.h"
#include "common/device_paths.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace diag {

// Initialises libmosquitto. Not thread-safe in the library itself, so main calls
// it first, before any thread exists; further calls do nothing.
void mqtt_lib_init();

// The connection states; mqtt_state_text gives each one's name ("INIT", ...).
enum class MQTTState { INIT, CONNECTING, CONNECTED, SUBSCRIBED, WAIT, DISCONNECTED };
const char* mqtt_state_text(MQTTState state);

// Carries decoded incoming messages to the GUI thread. It lives in the thread that
// first called mqtt_bridge() (the GUI thread) and its signals are emitted from the
// decoding thread, so connections to GUI-thread receivers are queued.
class MQTTBridge : public QObject {
  Q_OBJECT
 public:
  explicit MQTTBridge(QObject* parent = nullptr);

  // The largest payload decoded. Far above anything the services send; a larger
  // one is refused with one log line (its topic and size, never its content).
  static constexpr qsizetype MAX_PAYLOAD_BYTES = qsizetype(1) << 20;

  // The message handler (decoding thread): decodes one payload by its topic and
  // emits it, logging as it goes. Topics other than the two response topics are
  // ignored without a log line.
  void handle_message(const std::string& topic, const QByteArray& payload);
  // Logs the refusal of a payload of `size` bytes over MAX_PAYLOAD_BYTES on a
  // response topic (other topics: nothing). Emits nothing.
  void refuse_oversized(const std::string& topic, qsizetype size);

 signals:
  // Diagnostic service ("dt/app_to_ui/resp"): a parsed JSON value, a text that is
  // not JSON, or the raw bytes of a payload that is not UTF-8.
  void message_received(const diag::BusMessage& message);
  // Update service ("dt/fota_to_ui/resp"): parsed JSON values only.
  void ota_received(const diag::BusMessage& message);
};

// The module's single bridge, created on the first call (make that call on the GUI
// thread before any bus thread exists; MQTTClientThread's constructor also calls it).
MQTTBridge& mqtt_bridge();

// Hands incoming payloads from the network thread to a thread of its own, which
// decodes them one after the other in arrival order and emits them through the
// bridge. post() only queues; stop() ends the thread promptly, dropping what has
// not been decoded yet (the process is going away).
class MessageDecoder {
 public:
  explicit MessageDecoder(MQTTBridge& bridge) : bridge_(bridge) {}
  ~MessageDecoder();
  MessageDecoder(const MessageDecoder&) = delete;
  MessageDecoder& operator=(const MessageDecoder&) = delete;

  // Starts the thread (once; later calls, and calls after stop(), do nothing).
  void start();
  // Queues one message; a payload over the bridge's bound is queued by its size
  // alone, so the network thread never copies it.
  void post(const char* topic, const char* payload, qsizetype size);
  // Ends the thread after the message it is decoding. Idempotent.
  void stop();

 private:
  struct Incoming {
    std::string topic;
    QByteArray payload;
    qsizetype size = 0;
  };
  void run();

  MQTTBridge& bridge_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Incoming> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Sleep intervals of the state machine. The device uses the defaults; tests shorten them.
struct MQTTTiming {
  std::chrono::milliseconds tick{1000};   // CONNECTING, SUBSCRIBED and WAIT passes
  std::chrono::milliseconds retry{5000};  // DISCONNECTED before the next attempt
  // The network loop's pause before it re-establishes a lost connection.
  std::chrono::seconds reconnect{1};
  // The connection's keep-alive: the broker drops a client it has not heard from
  // for one and a half times this.
  std::chrono::seconds keepalive{60};
};

class MQTTClientThread {
 public:
  explicit MQTTClientThread(std::string host = BROKER_HOST, int port = BROKER_PORT, MQTTTiming timing = {});
  // Same as shutdown(), then frees the client.
  ~MQTTClientThread();
  MQTTClientThread(const MQTTClientThread&) = delete;
  MQTTClientThread& operator=(const MQTTClientThread&) = delete;

  // Starts the decoding thread and the bus thread (once; later calls do nothing).
  void start();
  // Ends everything promptly, whatever the broker does: stops the bus thread,
  // disconnects, stops the network thread, then the decoding thread. Idempotent.
  // Publishing afterwards returns false.
  void shutdown();

  // The shared publishing object (QoS 0 or 1, retain flag), safe from every thread.
  Publisher& client() { return publisher_; }

  // The current connection state, written by the bus thread and the network thread.
  std::atomic<MQTTState> state{MQTTState::INIT};
  const std::string broker_address;
  const int broker_port;

 private:
  class ClientPublisher : public Publisher {
   public:
    explicit ClientPublisher(MQTTClientThread& owner) : owner_(owner) {}
    bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) override;

   private:
    MQTTClientThread& owner_;
  };

  void run();
  void step();
  void connect_attempt();
  // Sleeps, waking early on shutdown. False once shutdown has begun.
  bool sleep_for(std::chrono::milliseconds interval);
  // Moves from `from` to `to` unless another thread has changed the state meanwhile.
  bool advance(MQTTState from, MQTTState to);

  static void on_connect_cb(mosquitto* m, void* self, int rc);
  static void on_disconnect_cb(mosquitto* m, void* self, int rc);
  static void on_message_cb(mosquitto* m, void* self, const mosquitto_message* message);

  const MQTTTiming timing_;
  MQTTBridge& bridge_;
  MessageDecoder decoder_{bridge_};
  mosquitto* m_ = nullptr;
  ClientPublisher publisher_{*this};
  bool loop_started_ = false;  // bus thread only (and shutdown after the join)
  std::thread thread_;
  std::mutex sleep_mu_;
  std::condition_variable sleep_cv_;
  std::atomic<bool> stopping_{false};
  std::mutex lifecycle_mu_;  // start() against shutdown()
  bool shut_down_ = false;
};

}  // namespace diag
