#include "bus/mqtt.h"

#include "bus/messages.h"
#include "common/log.h"

#include <QMetaType>
#include <QStringDecoder>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace diag {

namespace {
// Strict UTF-8: no value for a payload that is not valid UTF-8. A leading BOM is
// kept as a character so that the text stays exactly what was sent.
std::optional<QString> decode_utf8(const QByteArray& payload) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(payload);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool is_response_topic(const std::string& topic) {
  return topic == msg::TOPIC_APP_RESP || topic == msg::TOPIC_FOTA_RESP;
}

QString connect_error_text(int rc, int saved_errno) {
  if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(saved_errno));
  return QString::fromUtf8(mosquitto_strerror(rc));
}
}  // namespace

void mqtt_lib_init() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

const char* mqtt_state_text(MQTTState state) {
  switch (state) {
    case MQTTState::INIT: return "INIT";
    case MQTTState::CONNECTING: return "CONNECTING";
    case MQTTState::CONNECTED: return "CONNECTED";
    case MQTTState::SUBSCRIBED: return "SUBSCRIBED";
    case MQTTState::WAIT: return "WAIT";
    case MQTTState::DISCONNECTED: return "DISCONNECTED";
  }
  return "";
}

// ---------------- MQTTBridge ----------------

MQTTBridge::MQTTBridge(QObject* parent) : QObject(parent) {
  qRegisterMetaType<diag::BusMessage>();
  skipped_timer_.setSingleShot(true);
  skipped_timer_.setTimerType(Qt::PreciseTimer);
  connect(&skipped_timer_, &QTimer::timeout, this, &MQTTBridge::log_skipped);
}

// A wake-up still posted is dropped with the object; nothing hands over by then
// (the owner stops the decoder first).
MQTTBridge::~MQTTBridge() = default;

std::size_t MQTTBridge::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return handed_.size();
}

void MQTTBridge::note_link(bool up) {
  link_up_ = up;
  emit link_changed(up);
}

void MQTTBridge::note_acknowledged(int mid) { emit publish_acknowledged(mid); }

void MQTTBridge::post_wake_up() {
  QMetaObject::invokeMethod(
      this, [this] { deliver_next(); }, Qt::QueuedConnection);
}

void MQTTBridge::hand_over(BusMessage message, bool ota, bool replaceable) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (replaceable && has_replaceable_) {
      handed_.erase(replaceable_);
      has_replaceable_ = false;
      ++skipped_;
    }
    handed_.push_back(Handed{std::move(message), ota});
    if (replaceable) {
      replaceable_ = std::prev(handed_.end());
      has_replaceable_ = true;
    }
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) post_wake_up();
}

// One message per wake-up. The next wake-up is posted before the delivery, so a
// receiver that runs a nested event loop (a modal box) still gets what follows,
// in order, while it waits.
void MQTTBridge::deliver_next() {
  Handed next;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (handed_.empty()) {
      wake_pending_ = false;
      return;
    }
    if (has_replaceable_ && replaceable_ == handed_.begin()) has_replaceable_ = false;
    next = std::move(handed_.front());
    handed_.pop_front();
    more = !handed_.empty();
    wake_pending_ = more;
  }
  if (more) post_wake_up();
  log_skipped();
  if (next.ota) {
    emit ota_received(next.message);
  } else {
    emit message_received(next.message);
  }
}

void MQTTBridge::log_skipped() {
  if (skipped_timer_.isActive()) return;  // a line is already due
  const auto now = std::chrono::steady_clock::now();
  quint64 skipped = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (skipped_ == 0) return;
    if (skipped_logged_at_ && now - *skipped_logged_at_ < SKIPPED_LOG_INTERVAL) {
      skipped_timer_.start(
          std::chrono::ceil<std::chrono::milliseconds>(*skipped_logged_at_ + SKIPPED_LOG_INTERVAL - now));
      return;
    }
    skipped = std::exchange(skipped_, 0);
  }
  skipped_logged_at_ = now;
  log_line(
      QStringLiteral("[MQTT] ⚠️ Live data reports skipped: %1 (each replaced by a newer one before it was drawn)")
          .arg(skipped));
}

void MQTTBridge::refuse_oversized(const std::string& topic, qsizetype size) {
  if (!is_response_topic(topic)) return;
  log_line(QStringLiteral("[MQTT] ❌ Message on %1 refused: %2 bytes, more than %3")
               .arg(QString::fromStdString(topic))
               .arg(size)
               .arg(MAX_PAYLOAD_BYTES));
}

void MQTTBridge::handle_message(const std::string& topic, const QByteArray& payload) {
  const bool ecu = topic == msg::TOPIC_APP_RESP;
  const bool ota = topic == msg::TOPIC_FOTA_RESP;
  if (!ecu && !ota) return;
  if (payload.size() > MAX_PAYLOAD_BYTES) {
    refuse_oversized(topic, payload.size());
    return;
  }

  const std::optional<QString> text = decode_utf8(payload);
  if (!text) {
    if (ecu) {
      hand_over(BusMessage::from_bytes(payload), false, false);
      log_line("[MQTT] Binary ECU message received");
    } else {
      log_line("[MQTT] Binary OTA message received");
    }
    return;
  }

  std::optional<Json> value = parse_json(std::string_view(payload.constData(), static_cast<size_t>(payload.size())));
  if (!value) {
    if (ecu) {
      hand_over(BusMessage::from_text(*text), false, false);
      log_line(QStringLiteral("[MQTT] Non-JSON ECU message: ") + *text);
    } else {
      log_line(QStringLiteral("[MQTT] Non-JSON OTA message: ") + *text);
    }
    return;
  }

  if (ecu) {
    const bool replaceable = msg::is_replaceable_live_report(*value);
    hand_over(BusMessage::from_json(std::move(*value)), false, replaceable);
    log_line(QStringLiteral("[MQTT] ECU message received: ") + *text);
  } else {
    hand_over(BusMessage::from_json(std::move(*value)), true, false);
    log_line(QStringLiteral("[MQTT] OTA message received: ") + *text);
  }
}

// ---------------- MessageDecoder ----------------

MessageDecoder::~MessageDecoder() { stop(); }

void MessageDecoder::start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_ || thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void MessageDecoder::post(const char* topic, const char* payload, qsizetype size) {
  Incoming in{topic, {}, size};
  if (size <= MQTTBridge::MAX_PAYLOAD_BYTES) in.payload = QByteArray(payload, size);
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_cv_.wait(lock, [&] {
      return stopping_ || queue_.empty() ||
             (queue_.size() < MAX_QUEUED && queued_bytes_ + in.payload.size() <= MAX_QUEUED_BYTES);
    });
    if (stopping_) return;
    queued_bytes_ += in.payload.size();
    queue_.push_back(std::move(in));
  }
  cv_.notify_one();
}

void MessageDecoder::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    queue_.clear();
    queued_bytes_ = 0;
  }
  cv_.notify_all();
  room_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MessageDecoder::run() {
  for (;;) {
    Incoming in;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      in = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= in.payload.size();
    }
    room_cv_.notify_one();
    if (in.size > MQTTBridge::MAX_PAYLOAD_BYTES) {
      bridge_.refuse_oversized(in.topic, in.size);
    } else {
      bridge_.handle_message(in.topic, in.payload);
    }
  }
}

// ---------------- MQTTClientThread ----------------

MQTTClientThread::MQTTClientThread(std::string host, int port, MQTTTiming timing)
    : broker_address(std::move(host)), broker_port(port), timing_(timing) {
  mqtt_lib_init();
  // No client identifier of our own (the library makes one), clean session,
  // MQTT 3.1.1 (the library's default protocol), no credentials, no will.
  m_ = mosquitto_new(nullptr, true, this);
  if (m_) {
    mosquitto_connect_callback_set(m_, &MQTTClientThread::on_connect_cb);
    mosquitto_disconnect_callback_set(m_, &MQTTClientThread::on_disconnect_cb);
    mosquitto_message_callback_set(m_, &MQTTClientThread::on_message_cb);
    mosquitto_publish_callback_set(m_, &MQTTClientThread::on_publish_cb);
    const auto delay = static_cast<unsigned int>(std::max<long long>(1, timing_.reconnect.count()));
    mosquitto_reconnect_delay_set(m_, delay, delay, false);
  } else {
    log_line("[MQTT] Connect exception: cannot create the MQTT client");
  }
}

MQTTClientThread::~MQTTClientThread() {
  shutdown();
  if (m_) mosquitto_destroy(m_);
}

void MQTTClientThread::start() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  if (shut_down_ || thread_.joinable()) return;
  // Before the bus thread: only that thread starts the network loop that posts.
  decoder_.start();
  thread_ = std::thread([this] { run(); });
}

void MQTTClientThread::shutdown() {
  std::lock_guard<std::mutex> lock(lifecycle_mu_);
  if (shut_down_) return;
  shut_down_ = true;
  {
    std::lock_guard<std::mutex> sleep_lock(sleep_mu_);
    stopping_ = true;
  }
  sleep_cv_.notify_all();
  // The bus thread first: once it has ended, nothing can start the network loop
  // behind our back.
  if (thread_.joinable()) thread_.join();
  if (m_ && loop_started_) {
    // A disconnect first: without it loop_stop(false) would wait for ever.
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    loop_started_ = false;
  }
  // Last: the network thread, which posts to it, has ended.
  decoder_.stop();
}

bool MQTTClientThread::sleep_for(std::chrono::milliseconds interval) {
  std::unique_lock<std::mutex> lock(sleep_mu_);
  return !sleep_cv_.wait_for(lock, interval, [this] { return stopping_.load(); });
}

bool MQTTClientThread::advance(MQTTState from, MQTTState to) { return state.compare_exchange_strong(from, to); }

void MQTTClientThread::run() {
  while (!stopping_) step();
}

void MQTTClientThread::step() {
  // Every change the bus thread makes is a compare-and-set against the state this
  // pass looked at: the network thread may have written a newer one meanwhile
  // (a lost connection, or an acknowledgement that must still get its start command).
  const MQTTState current = state.load();
  switch (current) {
    case MQTTState::INIT:
      log_line("[State] INIT → CONNECTING");
      advance(MQTTState::INIT, MQTTState::CONNECTING);
      connect_attempt();
      break;
    case MQTTState::CONNECTING: sleep_for(timing_.tick); break;
    case MQTTState::CONNECTED:
      log_line("[State] CONNECTED → Ready to receive messages...");
      advance(MQTTState::CONNECTED, MQTTState::SUBSCRIBED);
      break;
    case MQTTState::SUBSCRIBED:
      publisher_.publish(msg::TOPIC_APP_CMD, msg::start_command(), 1, true);
      if (!sleep_for(timing_.tick)) return;
      advance(MQTTState::SUBSCRIBED, MQTTState::WAIT);
      break;
    case MQTTState::WAIT: sleep_for(timing_.tick); break;
    case MQTTState::DISCONNECTED:
      log_line("[State] DISCONNECTED → Retrying in 5 seconds...");
      if (!sleep_for(timing_.retry)) return;
      // Never a second connection while the network loop runs: it reconnects on
      // its own, so only wait for its acknowledgement.
      advance(MQTTState::DISCONNECTED, loop_started_ ? MQTTState::CONNECTING : MQTTState::INIT);
      break;
  }
}

void MQTTClientThread::connect_attempt() {
  log_line(QStringLiteral("[MQTT] Connecting to %1:%2").arg(QString::fromStdString(broker_address)).arg(broker_port));
  if (!m_) {
    log_line("[MQTT] Connect exception: no MQTT client");
    state = MQTTState::DISCONNECTED;
    return;
  }
  errno = 0;
  const int keepalive = static_cast<int>(std::max<long long>(5, timing_.keepalive.count()));
  int rc = mosquitto_connect(m_, broker_address.c_str(), broker_port, keepalive);
  if (rc == MOSQ_ERR_SUCCESS) {
    // Started only after the connect call succeeded: started against a broker that
    // is down, the loop would never connect.
    errno = 0;
    rc = mosquitto_loop_start(m_);
    if (rc == MOSQ_ERR_SUCCESS) {
      loop_started_ = true;
      return;
    }
  }
  log_line(QStringLiteral("[MQTT] Connect exception: ") + connect_error_text(rc, errno));
  // The network loop is not running, so nobody else writes the state now.
  state = MQTTState::DISCONNECTED;
}

bool MQTTClientThread::ClientPublisher::publish(const std::string& topic, const std::string& payload, int qos,
                                                bool retain) {
  if (!owner_.m_ || owner_.stopping_) return false;
  return mosquitto_publish(owner_.m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                           retain) == MOSQ_ERR_SUCCESS;
}

std::optional<int> MQTTClientThread::ClientPublisher::publish_tracked(const std::string& topic,
                                                                      const std::string& payload) {
  if (!owner_.m_ || owner_.stopping_) return std::nullopt;
  int mid = 0;
  const int rc =
      mosquitto_publish(owner_.m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  // Without a connection the library keeps a QoS 1 message queued under its id and
  // sends it after reconnecting: that is handed over too.
  if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) return mid;
  return std::nullopt;
}

// ---------------- network thread handlers ----------------

void MQTTClientThread::on_connect_cb(mosquitto* m, void* self, int rc) {
  auto* t = static_cast<MQTTClientThread*>(self);
  if (rc != 0) {
    log_line(QStringLiteral("[MQTT] Connection failed with code %1").arg(rc));
    return;
  }
  log_line("[MQTT] Connected successfully to broker!");
  // A clean session keeps no subscriptions: renew them on every acknowledgement.
  mosquitto_subscribe(m, nullptr, msg::TOPIC_APP_RESP, 0);
  mosquitto_subscribe(m, nullptr, msg::TOPIC_FOTA_RESP, 0);
  msg::send_app(t->publisher_, msg::stop_command());
  // Only now: the bus thread's start command must follow the stop command.
  t->state = MQTTState::CONNECTED;
  t->bridge_.note_link(true);
}

void MQTTClientThread::on_disconnect_cb(mosquitto*, void* self, int) {
  auto* t = static_cast<MQTTClientThread*>(self);
  log_line("[MQTT] Disconnected from broker.");
  t->state = MQTTState::DISCONNECTED;
  t->bridge_.note_link(false);
}

void MQTTClientThread::on_publish_cb(mosquitto*, void* self, int mid) {
  static_cast<MQTTClientThread*>(self)->bridge_.note_acknowledged(mid);
}

void MQTTClientThread::on_message_cb(mosquitto*, void* self, const mosquitto_message* message) {
  auto* t = static_cast<MQTTClientThread*>(self);
  if (!message || !message->topic) return;
  // Only a copy here: decoding runs on the decoder's thread, so the network loop
  // goes straight back to the socket and the keep-alive.
  t->decoder_.post(message->topic, static_cast<const char*>(message->payload), message->payloadlen);
}

}  // namespace diag
