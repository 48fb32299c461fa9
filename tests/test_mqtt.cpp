// The bus client against a real broker: connection state machine, the stop and
// retained start commands, reconnection, decoding of incoming payloads, publishing
// from several threads and a prompt shutdown.
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>

using namespace diag;
using namespace std::chrono_literals;
using diag::test::BusProbe;
using diag::test::LogCapture;
using diag::test::TestBroker;

namespace {

// Short intervals so that a scenario of several attempts takes seconds.
const MQTTTiming FAST{100ms, 500ms, 1s};

// Log lines with the time they were written (the retry spacing is part of the behaviour).
class TimedLog {
 public:
  TimedLog() {
    clock_.start();
    previous_ = set_log_sink([this](const QString& line) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back({clock_.elapsed(), line});
    });
  }
  ~TimedLog() { set_log_sink(previous_); }
  struct Line {
    qint64 ms;
    QString text;
  };
  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  QStringList texts() const {
    QStringList out;
    for (const auto& l : lines()) out << l.text;
    return out;
  }
  int count_prefix(const QString& prefix) const {
    int n = 0;
    for (const auto& l : lines()) n += l.text.startsWith(prefix) ? 1 : 0;
    return n;
  }

 private:
  QElapsedTimer clock_;
  mutable std::mutex mu_;
  std::vector<Line> lines_;
  LogSink previous_;
};

int thread_count() {
  return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestMqtt : public QObject {
  Q_OBJECT

  struct Delivery {
    QString signal;
    BusMessage message;
    bool on_gui_thread;
  };
  std::vector<Delivery> deliveries_;

  // A broker, a probe on the command topic and a started client, connected and past
  // its start command.
  struct Connected {
    TestBroker broker;
    std::unique_ptr<BusProbe> probe;
    std::unique_ptr<MQTTClientThread> client;
  };
  bool connect_all(Connected& c) {
    if (!c.broker.start()) return false;
    c.probe = std::make_unique<BusProbe>(c.broker.port(), std::vector<std::string>{msg::TOPIC_APP_CMD});
    if (!c.probe->wait_connected()) return false;
    c.client = std::make_unique<MQTTClientThread>("127.0.0.1", c.broker.port(), FAST);
    watch(c.client->bridge());
    c.client->start();
    return c.probe->wait_for_payload(msg::start_command());
  }

  // Records what `bridge` delivers, and where.
  void watch(MQTTBridge& bridge) {
    connect(&bridge, &MQTTBridge::message_received, this, [this](const BusMessage& m) {
      deliveries_.push_back({"message_received", m, QThread::currentThread() == thread()});
    });
    connect(&bridge, &MQTTBridge::ota_received, this, [this](const BusMessage& m) {
      deliveries_.push_back({"ota_received", m, QThread::currentThread() == thread()});
    });
  }

 private slots:
  void initTestCase() { mqtt_lib_init(); }
  void init() { deliveries_.clear(); }

  void connection_sends_stop_then_retained_start() {
    TestBroker broker;
    QVERIFY(broker.start());
    BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
    QVERIFY(probe.wait_connected());
    LogCapture log;

    MQTTClientThread client("127.0.0.1", broker.port(), FAST);
    QCOMPARE(client.state.load(), MQTTState::INIT);
    client.start();
    QVERIFY(probe.wait_for_count(2));
    QTRY_COMPARE_WITH_TIMEOUT(client.state.load(), MQTTState::WAIT, 3000);
    // Once per acknowledgement: several idle passes add nothing.
    test::pump(500);

    const auto got = probe.received();
    QCOMPARE(got.size(), size_t(2));
    QCOMPARE(got[0].payload, std::string(R"({"TYP": 1, "CMD": 3})"));
    QCOMPARE(got[0].qos, 0);
    QCOMPARE(got[1].payload, std::string(R"({"TYP": 1, "CMD": 11})"));
    QCOMPARE(got[1].qos, 1);

    const QStringList expected{"[State] INIT → CONNECTING",
                               QStringLiteral("[MQTT] Connecting to 127.0.0.1:%1").arg(broker.port()),
                               "[MQTT] Connected successfully to broker!",
                               "[State] CONNECTED → Ready to receive messages..."};
    QCOMPARE(log.lines(), expected);

    // The start command stays on the broker for whoever subscribes later.
    BusProbe late(broker.port(), {msg::TOPIC_APP_CMD});
    QVERIFY(late.wait_for_count(1));
    test::pump(200);
    const auto retained = late.received();
    QCOMPARE(retained.size(), size_t(1));
    QCOMPARE(retained[0].payload, msg::start_command());
    QVERIFY(retained[0].retain);
    QCOMPARE(retained[0].qos, 1);
  }

  void broker_down_at_start_is_retried_until_up() {
    TestBroker broker;
    QVERIFY(broker.start());
    const int port = broker.port();
    broker.stop();
    // Retries 1.5 s apart leave time to bring the broker and the probe up between
    // two attempts, so the probe sees the first commands of the connection.
    const MQTTTiming timing{100ms, 1500ms, 1s};
    TimedLog log;
    MQTTClientThread client("127.0.0.1", port, timing);
    client.start();

    const QString exception = "[MQTT] Connect exception: ";
    QTRY_COMPARE_WITH_TIMEOUT(log.count_prefix(exception), 3, 8000);
    QVERIFY(broker.restart());
    QCOMPARE(broker.port(), port);
    BusProbe probe(port, {msg::TOPIC_APP_CMD});
    QVERIFY(probe.wait_connected());
    QVERIFY(probe.wait_for_count(2, 5000));
    QCOMPARE(probe.payloads(), (std::vector<std::string>{msg::stop_command(), msg::start_command()}));

    // Each failed attempt: state change, attempt, its error, the wait.
    const QString connecting = QStringLiteral("[MQTT] Connecting to 127.0.0.1:%1").arg(port);
    const auto lines = log.lines();
    QStringList texts = log.texts();
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int i = attempt * 4;
      QVERIFY(texts.size() > i + 3);
      QCOMPARE(texts[i], QString("[State] INIT → CONNECTING"));
      QCOMPARE(texts[i + 1], connecting);
      QVERIFY2(texts[i + 2].startsWith(exception) && texts[i + 2].size() > exception.size(), qPrintable(texts[i + 2]));
      QCOMPARE(texts[i + 3], QString("[State] DISCONNECTED → Retrying in 5 seconds..."));
    }
    QCOMPARE(texts.mid(12, 4),
             (QStringList{"[State] INIT → CONNECTING", connecting, "[MQTT] Connected successfully to broker!",
                          "[State] CONNECTED → Ready to receive messages..."}));
    // Four attempts in all, each at least one retry interval after the previous one.
    std::vector<qint64> attempts;
    for (const auto& l : lines)
      if (l.text == connecting) attempts.push_back(l.ms);
    QCOMPARE(attempts.size(), size_t(4));
    for (size_t i = 1; i < attempts.size(); ++i)
      QVERIFY2(attempts[i] - attempts[i - 1] >= 1500 - 20, qPrintable(QString::number(attempts[i] - attempts[i - 1])));
  }

  void broker_restart_reconnects_and_sends_both_commands_again_data() {
    QTest::addColumn<int>("retry_ms");
    // The network loop waits 3 s before reconnecting: time for a fresh probe to
    // subscribe to the restarted broker first.
    QTest::newRow("acknowledged after the bus thread's wait") << 500;
    QTest::newRow("acknowledged during the bus thread's wait is kept") << 4500;
  }

  void broker_restart_reconnects_and_sends_both_commands_again() {
    QFETCH(int, retry_ms);
    TestBroker broker;
    QVERIFY(broker.start());
    const MQTTTiming timing{100ms, std::chrono::milliseconds(retry_ms), 3s};
    BusProbe first(broker.port(), {msg::TOPIC_APP_CMD});
    QVERIFY(first.wait_connected());
    LogCapture log;
    MQTTClientThread client("127.0.0.1", broker.port(), timing);
    client.start();
    QVERIFY(first.wait_for_count(2));

    QVERIFY(broker.restart());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("[MQTT] Disconnected from broker."), 3000);
    BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
    QVERIFY(probe.wait_connected());
    QVERIFY(probe.wait_for_count(2, 8000));
    test::pump(300);
    QCOMPARE(probe.payloads(), (std::vector<std::string>{msg::stop_command(), msg::start_command()}));
    QTRY_COMPARE_WITH_TIMEOUT(client.state.load(), MQTTState::WAIT, 3000);

    // The network loop reconnected by itself: the bus thread made no second attempt.
    const QStringList lines = log.lines();
    QCOMPARE(lines.count(QStringLiteral("[MQTT] Connecting to 127.0.0.1:%1").arg(broker.port())), 1);
    QCOMPARE(lines.count("[MQTT] Connected successfully to broker!"), 2);
    const auto lost = lines.indexOf("[MQTT] Disconnected from broker.");
    QVERIFY(lost > 0);
    QCOMPARE(lines.indexOf("[MQTT] Connected successfully to broker!", lost) > lost, true);
  }

  void incoming_payloads_are_decoded_by_topic_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("signal");    // empty: nothing is passed on
    QTest::addColumn<QString>("kind");      // json / text / bytes
    QTest::addColumn<QByteArray>("value");  // json: wire form; text: UTF-8; bytes: as is
    QTest::addColumn<QString>("logged");    // empty: no line

    const QString app = msg::TOPIC_APP_RESP, ota = msg::TOPIC_FOTA_RESP;
    const QByteArray ecu = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
    QTest::newRow("ECU object is passed on parsed") << app << ecu << "message_received"
                                                    << "json" << ecu << "[MQTT] ECU message received: " + QString(ecu);
    QTest::newRow("log keeps the text as received")
        << app << QByteArray("{ \"TYP\":1,\n\"CMD\":2 }") << "message_received"
        << "json" << QByteArray(R"({"TYP": 1, "CMD": 2})") << "[MQTT] ECU message received: { \"TYP\":1,\n\"CMD\":2 }";
    QTest::newRow("JSON array on the ECU topic")
        << app << QByteArray("[1, \"a\"]") << "message_received"
        << "json" << QByteArray("[1, \"a\"]") << "[MQTT] ECU message received: [1, \"a\"]";
    QTest::newRow("plain text on the ECU topic") << app << QByteArray("abc") << "message_received"
                                                 << "text" << QByteArray("abc") << "[MQTT] Non-JSON ECU message: abc";
    QTest::newRow("non-ASCII text that is not JSON")
        << app << QByteArray("Grüße – ok") << "message_received"
        << "text" << QByteArray("Grüße – ok") << QString::fromUtf8("[MQTT] Non-JSON ECU message: Grüße – ok");
    QTest::newRow("empty payload on the ECU topic") << app << QByteArray() << "message_received"
                                                    << "text" << QByteArray() << "[MQTT] Non-JSON ECU message: ";
    QTest::newRow("bytes that are not UTF-8 stay unchanged")
        << app << QByteArray("\xff\xfe{\x80", 4) << "message_received"
        << "bytes" << QByteArray("\xff\xfe{\x80", 4) << "[MQTT] Binary ECU message received";
    QTest::newRow("an encoded surrogate is not UTF-8")
        << app << QByteArray("\"\xed\xa0\x80\"") << "message_received"
        << "bytes" << QByteArray("\"\xed\xa0\x80\"") << "[MQTT] Binary ECU message received";
    // Valid JSON that a double or UTF-16 cannot hold as it stands is still JSON.
    const QByteArray beyond =
        R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}, "X": [1e400, -1e400, 1e-400]})";
    QTest::newRow("numbers beyond a double read as the nearest double")
        << app << beyond << "message_received"
        << "json"
        << QByteArray(
               R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}, "X": [1.7976931348623157e+308, -1.7976931348623157e+308, 0.0]})")
        << "[MQTT] ECU message received: " + QString(beyond);
    const QByteArray lone = R"({"t": "\ud800", "u": "\udc00x", "v": "\ud83d\ude00"})";
    QTest::newRow("a lone surrogate escape reads as U+FFFD")
        << app << lone << "message_received"
        << "json" << QByteArray(R"({"t": "\ufffd", "u": "\ufffdx", "v": "\ud83d\ude00"})")
        << "[MQTT] ECU message received: " + QString(lone);
    const QByteArray progress = R"({"cmd": 2, "status": 200, "dw_per": 1e400, "total_dw": 1e400})";
    QTest::newRow("an update reply beyond a double is passed on")
        << ota << progress << "ota_received"
        << "json"
        << QByteArray(
               R"({"cmd": 2, "status": 200, "dw_per": 1.7976931348623157e+308, "total_dw": 1.7976931348623157e+308})")
        << "[MQTT] OTA message received: " + QString(progress);
    const QByteArray reply = R"({"cmd": 1, "status": 200, "new_ver": "1.4.2"})";
    QTest::newRow("update reply is passed on parsed")
        << ota << reply << "ota_received"
        << "json" << reply << "[MQTT] OTA message received: " + QString(reply);
    QTest::newRow("plain text on the update topic is only logged")
        << ota << QByteArray("abc") << ""
        << "" << QByteArray() << "[MQTT] Non-JSON OTA message: abc";
    QTest::newRow("bytes on the update topic are only logged")
        << ota << QByteArray("\xc3\x28", 2) << ""
        << "" << QByteArray() << "[MQTT] Binary OTA message received";
    QTest::newRow("another topic is ignored") << QString(msg::TOPIC_FOTA_CMD) << QByteArray(R"({"TYP": 4})") << ""
                                              << "" << QByteArray() << "";
    QTest::newRow("a subtopic of a response topic is ignored") << app + "/x" << ecu << ""
                                                               << "" << QByteArray() << "";
  }

  void incoming_payloads_are_decoded_by_topic() {
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, signal);
    QFETCH(QString, kind);
    QFETCH(QByteArray, value);
    QFETCH(QString, logged);

    Connected c;
    QVERIFY(connect_all(c));
    LogCapture log;
    c.probe->publish(topic.toStdString(), payload.toStdString());
    // A marker behind the case: once it has arrived, the case has been handled.
    const std::string marker = R"({"marker": 1})";
    c.probe->publish(msg::TOPIC_APP_RESP, marker);
    QTRY_VERIFY_WITH_TIMEOUT(!deliveries_.empty() && deliveries_.back().message.is_json() &&
                                 to_wire(deliveries_.back().message.json()) == marker,
                             5000);
    QTRY_VERIFY(log.contains(QString::fromStdString("[MQTT] ECU message received: " + marker)));

    deliveries_.pop_back();
    QStringList lines = log.lines();
    lines.removeAll(QString::fromStdString("[MQTT] ECU message received: " + marker));
    QCOMPARE(lines, logged.isEmpty() ? QStringList{} : QStringList{logged});

    if (signal.isEmpty()) {
      QCOMPARE(deliveries_.size(), size_t(0));
      return;
    }
    QCOMPARE(deliveries_.size(), size_t(1));
    const Delivery& d = deliveries_[0];
    QCOMPARE(d.signal, signal);
    QVERIFY(d.on_gui_thread);
    if (kind == "json") {
      QVERIFY(d.message.is_json());
      QCOMPARE(QByteArray::fromStdString(to_wire(d.message.json())), value);
    } else if (kind == "text") {
      QVERIFY(d.message.is_text());
      QCOMPARE(d.message.text(), QString::fromUtf8(value));
    } else {
      QVERIFY(d.message.is_bytes());
      QCOMPARE(d.message.bytes(), value);
    }
  }

  void messages_arrive_in_order() {
    Connected c;
    QVERIFY(connect_all(c));
    const int n = 200;
    for (int i = 0; i < n; ++i) {
      const std::string topic = i % 3 == 0 ? msg::TOPIC_FOTA_RESP : msg::TOPIC_APP_RESP;
      c.probe->publish(topic, "{\"n\": " + std::to_string(i) + "}", 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(deliveries_.size(), size_t(n), 10000);
    for (int i = 0; i < n; ++i) {
      QCOMPARE(deliveries_[i].signal, QString(i % 3 == 0 ? "ota_received" : "message_received"));
      QCOMPARE(deliveries_[i].message.json().at("n").get<int>(), i);
    }
  }

  // Two clients in one process: each delivers what it receives to its own
  // receivers only, once.
  void each_client_delivers_to_its_own_receivers() {
    Connected c;
    QVERIFY(connect_all(c));
    MQTTClientThread other("127.0.0.1", c.broker.port(), FAST);
    int others = 0;
    connect(&other.bridge(), &MQTTBridge::message_received, this, [&](const BusMessage&) { ++others; });
    other.start();
    QTRY_COMPARE_WITH_TIMEOUT(other.state.load(), MQTTState::WAIT, 5000);
    c.probe->publish(msg::TOPIC_APP_RESP, R"({"n": 1})");
    QTRY_COMPARE(others, 1);
    QTRY_COMPARE(deliveries_.size(), size_t(1));
    test::pump(300);
    QCOMPARE(others, 1);
    QCOMPARE(deliveries_.size(), size_t(1));
  }

  // The hand-over to the GUI thread, without a broker: a bridge fed from another
  // thread while the GUI thread takes nothing.
  static QByteArray live(int n) {
    return QByteArray(R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": )") + QByteArray::number(n) + "}}";
  }
  static QString seen(const Delivery& d) {
    if (!d.message.is_json()) return d.message.is_text() ? d.message.text() : QStringLiteral("<bytes>");
    return QString::fromStdString(to_wire(d.message.json()));
  }
  void feed(MQTTBridge& bridge, const std::vector<std::pair<std::string, QByteArray>>& messages) {
    std::thread decoder([&] {
      for (const auto& [topic, payload] : messages) bridge.handle_message(topic, payload);
    });
    decoder.join();
  }

  void a_newer_live_report_replaces_one_not_taken_yet() {
    MQTTBridge bridge;
    watch(bridge);
    LogCapture log;
    const std::string app = msg::TOPIC_APP_RESP, ota = msg::TOPIC_FOTA_RESP;
    const QByteArray saved = R"({"TYP": 1, "CMD": 2, "DATA": {"msg": "SAVSUC"}})";
    const QByteArray cleared = R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": 5, "msg": "DTC_CLEARED"}})";
    const QByteArray status = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
    const QByteArray dtc = R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": ["P0300"]}})";
    const QByteArray reply = R"({"cmd": 1, "status": 200})";
    feed(bridge, {{app, live(1)},
                  {app, saved},
                  {app, live(2)},
                  {app, status},
                  {app, live(3)},
                  {ota, reply},
                  {app, cleared},
                  {app, dtc},
                  {app, live(4)},
                  {app, "abc"},
                  {app, live(5)}});
    QCOMPARE(bridge.pending(), size_t(7));
    QTRY_COMPARE(deliveries_.size(), size_t(7));
    QStringList got;
    for (const Delivery& d : deliveries_) {
      QVERIFY(d.on_gui_thread);
      got << seen(d);
    }
    // Everything else kept, in order; of the live reports only the newest, at the tail.
    QCOMPARE(got, (QStringList{QString(saved), QString(status), QString(reply), QString(cleared), QString(dtc), "abc",
                               QString(live(5))}));
    QCOMPARE(deliveries_[2].signal, QString("ota_received"));
    // The decoding thread's line for each message, as before; one line for the skipped ones.
    QCOMPARE(log.lines().filter("[MQTT] ECU message received: ").size(), 9);
    const QString skipped =
        "[MQTT] ⚠️ Live data reports skipped: %1 (each replaced by a newer one before it was drawn)";
    QCOMPARE(log.lines().filter("skipped").size(), 1);
    QVERIFY(log.contains(skipped.arg(4)));

    // A report the GUI thread has taken is drawn: taken one by one, none is skipped.
    deliveries_.clear();
    for (int n = 10; n < 13; ++n) {
      feed(bridge, {{app, live(n)}});
      QTRY_COMPARE(deliveries_.size(), size_t(n - 9));
    }
    QCOMPARE(log.lines().filter("skipped").size(), 1);

    // Within ten seconds of that line the next count waits, then comes whole.
    feed(bridge, {{app, live(20)}, {app, live(21)}, {app, live(22)}});
    QTRY_COMPARE(deliveries_.size(), size_t(4));
    QCOMPARE(seen(deliveries_.back()), QString(live(22)));
    test::pump(200);
    QCOMPARE(log.lines().filter("skipped").size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(skipped.arg(2)), 12000);
    QCOMPARE(log.lines().filter("skipped").size(), 2);
  }

  // Faster than the decoder, the network thread waits for room instead of
  // queueing without a bound; nothing it has handed over is lost or reordered.
  void the_decoder_takes_a_bounded_backlog_data() {
    QTest::addColumn<int>("payload_bytes");
    QTest::addColumn<int>("fit");
    QTest::newRow("by count") << 0 << int(MessageDecoder::MAX_QUEUED);
    QTest::newRow("by bytes") << int(MQTTBridge::MAX_PAYLOAD_BYTES) << int(MessageDecoder::MAX_QUEUED_BYTES >> 20);
  }

  void the_decoder_takes_a_bounded_backlog() {
    QFETCH(int, payload_bytes);
    QFETCH(int, fit);
    MQTTBridge bridge;
    watch(bridge);
    LogCapture log;
    MessageDecoder decoder(bridge);
    const int total = fit + 5;
    std::atomic<int> posted{0};
    std::thread network([&] {
      for (int i = 0; i < total; ++i) {
        std::string p = "{\"n\": " + std::to_string(i) + "}";
        if (payload_bytes > int(p.size())) p.insert(p.size() - 1, std::string(size_t(payload_bytes) - p.size(), ' '));
        decoder.post(msg::TOPIC_APP_RESP, p.data(), qsizetype(p.size()));
        ++posted;
      }
    });
    QTRY_COMPARE(posted.load(), fit);
    test::pump(300);
    QCOMPARE(posted.load(), fit);  // waiting for room
    decoder.start();
    network.join();
    QTRY_COMPARE_WITH_TIMEOUT(deliveries_.size(), size_t(total), 20000);
    for (int i = 0; i < total; ++i) QCOMPARE(deliveries_[size_t(i)].message.json().at("n").get<int>(), i);
  }

  // A receiver that waits in a nested event loop (a modal box) still gets what
  // follows, in order, while it waits.
  void messages_keep_coming_during_a_nested_event_loop() {
    MQTTBridge bridge;
    std::vector<int> order;
    connect(&bridge, &MQTTBridge::message_received, this, [&](const BusMessage& m) {
      order.push_back(int(m.json().at("n").get<int>()));
      if (order.size() == 1) {
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
          QTRY_COMPARE(order.size(), size_t(3));
          nested.quit();
        });
        nested.exec();
        order.push_back(-1);
      }
    });
    feed(bridge, {{msg::TOPIC_APP_RESP, R"({"n": 1})"},
                  {msg::TOPIC_APP_RESP, R"({"n": 2})"},
                  {msg::TOPIC_APP_RESP, R"({"n": 3})"}});
    QTRY_COMPARE(order.size(), size_t(4));
    QCOMPARE(order, (std::vector<int>{1, 2, 3, -1}));
  }

  // Payloads far beyond what the services send neither stall the connection nor
  // delay what follows: 5 MB is refused by its size alone, and 60 000 members in
  // just under 1 MiB are decoded off the network thread at a cost linear in size.
  void large_payloads_do_not_stall_the_connection() {
    TestBroker broker;
    QVERIFY(broker.start());
    BusProbe peer(broker.port(), {msg::TOPIC_APP_CMD});
    QVERIFY(peer.wait_connected());
    LogCapture log;
    MQTTTiming timing = FAST;
    timing.keepalive = 5s;  // a stalled network thread would be dropped after 7.5 s
    MQTTClientThread client("127.0.0.1", broker.port(), timing);
    watch(client.bridge());
    client.start();
    QVERIFY(peer.wait_for_payload(msg::start_command()));

    auto members = [](int n, const std::string& prefix) {
      std::string out = "{";
      for (int i = 0; i < n; ++i) {
        out += i ? ",\"" : "\"";
        out += prefix + std::to_string(i) + "\":" + std::to_string(i);
      }
      return out + "}";
    };
    const std::string huge = members(300000, "key_"), large = members(60000, "m");
    QVERIFY(huge.size() > 5000000);
    QVERIFY(large.size() <= size_t(MQTTBridge::MAX_PAYLOAD_BYTES));
    const std::string ecu = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
    const std::string noecu = R"({"TYP": 1, "CMD": 0, "ERROR": 1, "DATA": {"msg": "NOECU"}})";
    auto delivered = [this](size_t i, const std::string& wire) {
      return deliveries_.size() > i && deliveries_[i].message.is_json() &&
             to_wire(deliveries_[i].message.json()) == wire;
    };

    QElapsedTimer clock;
    clock.start();
    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, huge));
    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, ecu));
    QTRY_VERIFY_WITH_TIMEOUT(delivered(0, ecu), 5000);
    QCOMPARE(deliveries_.size(), size_t(1));
    const QString refusal =
        QStringLiteral("[MQTT] ❌ Message on dt/app_to_ui/resp refused: %1 bytes, more than 1048576").arg(huge.size());
    QVERIFY2(log.contains(refusal), qPrintable(log.lines().join('\n').left(2000)));
    QVERIFY(!log.any_contains("\"key_1\""));

    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, large));
    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, noecu));
    QTRY_VERIFY_WITH_TIMEOUT(delivered(2, noecu), 5000);
    QVERIFY(deliveries_[1].message.is_json());
    QCOMPARE(deliveries_[1].message.json().size(), size_t(60000));
    QCOMPARE(deliveries_[1].message.json().back(), Json(59999));

    // One and a half keep-alive periods after the first payload: never dropped,
    // never a second connection.
    test::pump(static_cast<int>(std::max<qint64>(0, 8000 - clock.elapsed())));
    QVERIFY(!log.contains("[MQTT] Disconnected from broker."));
    QCOMPARE(log.lines().count("[MQTT] Connected successfully to broker!"), 1);
    QFile broker_log(broker.log_path());
    QVERIFY(broker_log.open(QIODevice::ReadOnly));
    QVERIFY(!broker_log.readAll().contains("exceeded timeout"));
    QCOMPARE(client.state.load(), MQTTState::WAIT);
  }

  void publishing_from_several_threads_at_once() {
    Connected c;
    QVERIFY(connect_all(c));
    BusProbe sink(c.broker.port(), {"test/load"});
    QVERIFY(sink.wait_connected());

    const int threads = 4, per_thread = 100;
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i)
          if (!c.client->client().publish("test/load", std::to_string(t) + ":" + std::to_string(i), 1)) ++refused;
      });
    for (auto& w : workers) w.join();
    QCOMPARE(refused.load(), 0);
    QVERIFY(sink.wait_for_count(threads * per_thread, 10000));

    // Everything arrived once, and each thread's messages in the order it sent them.
    std::vector<int> next(threads, 0);
    for (const auto& p : sink.payloads()) {
      const auto colon = p.find(':');
      const int t = std::stoi(p.substr(0, colon)), i = std::stoi(p.substr(colon + 1));
      QCOMPARE(i, next[t]);
      ++next[t];
    }
    QCOMPARE(next, std::vector<int>(threads, per_thread));
  }

  void shutdown_is_prompt_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("by_destructor");
    QTest::newRow("broker never reachable") << "never" << false;
    QTest::newRow("broker never reachable, destructor") << "never" << true;
    QTest::newRow("connection lost, network loop retrying") << "lost" << false;
    QTest::newRow("connected") << "connected" << false;
  }

  void shutdown_is_prompt() {
    QFETCH(QString, situation);
    QFETCH(bool, by_destructor);

    TestBroker broker;
    QVERIFY(broker.start());
    const int port = broker.port();
    if (situation == "never") broker.stop();
    LogCapture log;
    const int threads_before = thread_count();
    // The device's own intervals: a shutdown must not wait for a sleep to end.
    auto client = std::make_unique<MQTTClientThread>("127.0.0.1", port);
    client->start();
    if (situation == "never") {
      QTRY_VERIFY_WITH_TIMEOUT(log.contains("[State] DISCONNECTED → Retrying in 5 seconds..."), 3000);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(client->state.load(), MQTTState::WAIT, 5000);
      if (situation == "lost") {
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("[MQTT] Disconnected from broker."), 3000);
        test::pump(1200);  // the network loop is now between reconnection attempts
      }
    }

    QElapsedTimer clock;
    clock.start();
    if (by_destructor) {
      client.reset();
    } else {
      client->shutdown();
    }
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 1500, qPrintable(QString("shutdown took %1 ms").arg(took)));
    // Both the bus thread and the network thread have ended. A joined thread can
    // stay listed under /proc for a moment until the kernel has released it.
    QTRY_COMPARE_WITH_TIMEOUT(thread_count(), threads_before, 500);
    if (client) {
      QVERIFY(!client->client().publish(msg::TOPIC_APP_CMD, msg::stop_command()));
      client->shutdown();  // a second call does nothing
    }
  }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "test_mqtt.moc"
