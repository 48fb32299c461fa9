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
//  * MQTTBridge: the GUI-thread object that hands each decoded incoming message
//    from the decoding thread to the GUI thread, where its two signals deliver
//    them one at a time, in arrival order. Each client owns its bridge.
#include "bus/bus_message.h"
#include "bus/publisher.h"
#include "common/device_paths.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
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

// Carries decoded incoming messages to the GUI thread it lives in (the thread
// that made it), and the client's connection changes and publish
// acknowledgements with them.
//
// The hand-over is bounded for what can flood: a plain live data report (TYP 1,
// CMD 2, no DATA.msg) that the GUI thread has not taken yet is replaced by a
// newer one, which takes its place at the tail, so that the order holds and a
// flood costs one pending report, never a backlog. Everything else (notices,
// status reports, DTC reports, update replies) is never dropped and keeps its
// order. The skipped reports are counted and logged at most once per
// SKIPPED_LOG_INTERVAL. One wake-up at a time is posted to the GUI thread, and
// each delivers one message, so taps and timers run between two deliveries.
class MQTTBridge : public QObject {
  Q_OBJECT
 public:
  explicit MQTTBridge(QObject* parent = nullptr);
  ~MQTTBridge() override;

  // The largest payload decoded. Far above anything the services send; a larger
  // one is refused with one log line (its topic and size, never its content).
  static constexpr qsizetype MAX_PAYLOAD_BYTES = qsizetype(1) << 20;
  static constexpr std::chrono::seconds SKIPPED_LOG_INTERVAL{10};

  // The message handler (decoding thread, or any other): decodes one payload by
  // its topic and hands it over, logging as it goes. Topics other than the two
  // response topics are ignored without a log line.
  void handle_message(const std::string& topic, const QByteArray& payload);
  // Logs the refusal of a payload of `size` bytes over MAX_PAYLOAD_BYTES on a
  // response topic (other topics: nothing). Hands over nothing.
  void refuse_oversized(const std::string& topic, qsizetype size);

  // The client's connection was acknowledged (true) or lost (false); a publish
  // was acknowledged (QoS 1) or sent (QoS 0). Any thread; the signals below
  // carry them to the bridge's thread.
  void note_link(bool up);
  void note_acknowledged(int mid);
  // Whether the connection is up as last noted (any thread).
  bool link_up() const { return link_up_.load(); }

  // Messages handed over that the GUI thread has not taken yet.
  std::size_t pending() const;

 signals:
  // Diagnostic service ("dt/app_to_ui/resp"): a parsed JSON value, a text that is
  // not JSON, or the raw bytes of a payload that is not UTF-8.
  void message_received(const diag::BusMessage& message);
  // Update service ("dt/fota_to_ui/resp"): parsed JSON values only.
  void ota_received(const diag::BusMessage& message);
  // Emitted from the thread that noted them: connections to receivers of
  // another thread are queued.
  void link_changed(bool up);
  void publish_acknowledged(int mid);

 private:
  struct Handed {
    BusMessage message;
    bool ota = false;
  };
  void hand_over(BusMessage message, bool ota, bool replaceable);
  void deliver_next();
  void post_wake_up();
  // Logs the skipped count when the interval allows, else arms the timer for it.
  void log_skipped();

  mutable std::mutex mu_;
  std::list<Handed> handed_;
  // The one replaceable live data report in handed_, if any.
  std::list<Handed>::iterator replaceable_;
  bool has_replaceable_ = false;
  bool wake_pending_ = false;
  quint64 skipped_ = 0;
  // Bridge thread only.
  std::optional<std::chrono::steady_clock::time_point> skipped_logged_at_;
  QTimer skipped_timer_;
  std::atomic<bool> link_up_{false};
};

// Hands incoming payloads from the network thread to a thread of its own, which
// decodes them one after the other in arrival order and hands them to the
// bridge. post() queues, and waits while MAX_QUEUED messages or MAX_QUEUED_BYTES
// wait already: faster than the decoder, a flood then backs up into the socket
// and the broker instead of this process's memory. stop() ends the thread
// promptly, dropping what has not been decoded yet (the process is going away).
class MessageDecoder {
 public:
  static constexpr std::size_t MAX_QUEUED = 2048;
  static constexpr qsizetype MAX_QUEUED_BYTES = qsizetype(8) << 20;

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
  std::condition_variable room_cv_;
  std::deque<Incoming> queue_;
  qsizetype queued_bytes_ = 0;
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
  // This client's bridge: its incoming messages, connection changes and
  // acknowledgements, delivered on the thread that made the client.
  MQTTBridge& bridge() { return bridge_; }

  // The current connection state, written by the bus thread and the network thread.
  std::atomic<MQTTState> state{MQTTState::INIT};
  const std::string broker_address;
  const int broker_port;

 private:
  class ClientPublisher : public Publisher {
   public:
    explicit ClientPublisher(MQTTClientThread& owner) : owner_(owner) {}
    bool publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false) override;
    std::optional<int> publish_tracked(const std::string& topic, const std::string& payload) override;
    MQTTBridge* delivery_events() override { return &owner_.bridge_; }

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
  static void on_publish_cb(mosquitto* m, void* self, int mid);

  const MQTTTiming timing_;
  // Before the decoder and the client, which hand it what arrives: it outlives both.
  MQTTBridge bridge_;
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
