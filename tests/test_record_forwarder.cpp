// Forwarding history lines: each line as it stands on dt/ui/records with QoS 1,
// not retained; kept by the forwarder (bounded) while the broker is away and
// handed to the client as the connection and the acknowledgements allow; and through two real brokers, the device's one
// bridged to a fleet broker with the shipped bridge example, every record arrives once, also those made while the fleet
// broker was down.
#include "bus/mqtt.h"
#include "records/dtc/dtc_history.h"
#include "records/dtc/record_forwarder.h"
#include "support/test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace diag;
using namespace diag::test;
using namespace std::chrono_literals;

namespace {

// Generous: brokers start and bridges reconnect at their own pace on a busy machine.
constexpr int BRIDGE_MS = 60000;

std::string line_of(const QSignalSpy& spy, int i) { return spy.at(i).at(0).toByteArray().toStdString(); }

// A client that reports its connection and acknowledgements, as the MQTT client
// does, through a bridge the test drives; message ids count from 1.
class TrackingPublisher : public RecordingPublisher {
 public:
  std::optional<int> publish_tracked(const std::string& topic, const std::string& payload) override {
    if (!publish(topic, payload, 1, false)) return std::nullopt;
    return ++last_mid;
  }
  MQTTBridge* delivery_events() override { return &events; }
  MQTTBridge events;
  int last_mid = 0;
};

QByteArray numbered(int n, qsizetype size = 0) {
  QByteArray line = "{\"n\": " + QByteArray::number(n) + "}";
  if (size > line.size()) line.append(QByteArray(size - line.size(), ' '));
  return line;
}

int count_with(const LogCapture& log, const QString& part) { return int(log.lines().filter(part).size()); }

}  // namespace

class TestRecordForwarder : public QObject {
  Q_OBJECT

 private slots:
  void forwards_each_line_as_it_stands();
  void a_line_the_disk_refused_is_still_forwarded();
  void records_wait_for_the_connection_and_the_acknowledgements();
  void records_waiting_for_the_broker_are_bounded_data();
  void records_waiting_for_the_broker_are_bounded();
  void a_record_made_while_the_broker_is_down_arrives_once_it_is_back();
  void a_bridged_fleet_broker_receives_every_record_once();
};

void TestRecordForwarder::records_wait_for_the_connection_and_the_acknowledgements() {
  TrackingPublisher pub;
  RecordForwarder forwarder(pub);
  LogCapture log;

  // Down: kept, and the log says so (not that the record was refused).
  for (int n = 0; n < 3; ++n) QVERIFY(forwarder.forward(numbered(n)));
  QCOMPARE(pub.messages.size(), size_t(0));
  QCOMPARE(forwarder.waiting(), size_t(3));
  QCOMPARE(count_with(log, "[Records] ⏳ Broker not connected: record kept until it is ("), 3);
  QCOMPARE(count_with(log, "not handed"), 0);

  // Up: handed over in order, at most MAX_IN_FLIGHT unacknowledged.
  pub.events.note_link(true);
  QVERIFY(log.contains("[Records] Broker connected: handing over 3 kept records"));
  for (int n = 3; n < 25; ++n) forwarder.forward(numbered(n));
  QCOMPARE(pub.messages.size(), RecordForwarder::MAX_IN_FLIGHT);
  QCOMPARE(forwarder.waiting(), size_t(25) - RecordForwarder::MAX_IN_FLIGHT);
  for (size_t i = 0; i < pub.messages.size(); ++i) {
    QCOMPARE(pub.messages[i].payload, numbered(int(i)).toStdString());
    QCOMPARE(pub.messages[i].topic, std::string(RECORDS_TOPIC));
    QCOMPARE(pub.messages[i].qos, 1);
  }

  // Another sender's acknowledgement makes no room; each of ours makes room for one.
  pub.events.note_acknowledged(999);
  QCOMPARE(pub.messages.size(), RecordForwarder::MAX_IN_FLIGHT);
  for (int mid = 1; mid <= 3; ++mid) pub.events.note_acknowledged(mid);
  QCOMPARE(pub.messages.size(), RecordForwarder::MAX_IN_FLIGHT + 3);
  QCOMPARE(pub.messages.back().payload, numbered(22).toStdString());

  // Lost again: what the client holds stays its own, nothing new is handed over.
  pub.events.note_link(false);
  for (int mid = 4; mid <= 10; ++mid) pub.events.note_acknowledged(mid);
  forwarder.forward(numbered(25));
  QCOMPARE(pub.messages.size(), RecordForwarder::MAX_IN_FLIGHT + 3);
  pub.events.note_link(true);
  QCOMPARE(pub.messages.size(), size_t(26));
  QCOMPARE(pub.messages.back().payload, numbered(25).toStdString());
  QCOMPARE(forwarder.waiting(), size_t(0));

  // A record the client refuses for good is logged as such.
  pub.result = false;
  for (int mid = 11; mid <= 26; ++mid) pub.events.note_acknowledged(mid);
  forwarder.forward("{}");
  QVERIFY(log.contains("[Records] ⚠️ Record not handed to the broker (2 bytes)"));
  QCOMPARE(forwarder.in_flight(), size_t(0));
}

void TestRecordForwarder::records_waiting_for_the_broker_are_bounded_data() {
  QTest::addColumn<int>("records");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("kept");
  QTest::newRow("1003 small records keep the newest 1000") << 1003 << 0 << 1000;
  QTest::newRow("17 records of 1 MiB keep the newest 16") << 17 << (1 << 20) << 16;
  QTest::newRow("one record over 16 MiB is not kept") << 1 << (16 << 20) + 1 << 0;
}

void TestRecordForwarder::records_waiting_for_the_broker_are_bounded() {
  QFETCH(int, records);
  QFETCH(int, size);
  QFETCH(int, kept);
  TrackingPublisher pub;
  RecordForwarder forwarder(pub);
  LogCapture log;
  for (int n = 0; n < records; ++n) forwarder.forward(numbered(n, size));
  QCOMPARE(forwarder.waiting(), size_t(kept));
  QCOMPARE(count_with(log, "[Records] ⚠️ Oldest record waiting for the broker dropped ("), records - kept);
  QVERIFY(log.any_contains("more than 1000 records or 16 MiB waiting"));

  // What is kept goes out oldest first once the broker is there.
  pub.events.note_link(true);
  for (int mid = 1; forwarder.waiting() > 0; ++mid) pub.events.note_acknowledged(mid);
  QCOMPARE(pub.messages.size(), size_t(kept));
  for (int i = 0; i < kept; ++i)
    QCOMPARE(pub.messages[size_t(i)].payload, numbered(records - kept + i, size).toStdString());
}

void TestRecordForwarder::a_record_made_while_the_broker_is_down_arrives_once_it_is_back() {
  // A broker that keeps the collector's session across its restart, so that the
  // record has a subscriber whichever client reconnects first.
  TestBroker broker(TestBroker::Options{{}, true});
  QVERIFY(broker.start());
  BusProbe collector(broker.port(), {RECORDS_TOPIC}, "records-collector");
  QVERIFY(collector.wait_connected());
  MQTTClientThread client("127.0.0.1", broker.port(), MQTTTiming{100ms, 500ms, 1s});
  TempDevice dev;
  DtcHistory history(dev.paths());
  RecordForwarder forwarder(client.client());
  connect(&history, &DtcHistory::recorded, &forwarder, &RecordForwarder::forward);
  QSignalSpy lines(&history, &DtcHistory::recorded);
  client.start();
  QTRY_VERIFY_WITH_TIMEOUT(client.state == MQTTState::WAIT, BRIDGE_MS);

  LogCapture log;
  broker.stop();
  QTRY_VERIFY_WITH_TIMEOUT(log.contains("[MQTT] Disconnected from broker."), BRIDGE_MS);
  pump(100);  // the GUI thread has heard of it
  QVERIFY(history.record(DtcEvent::Clear, {"P0300"}, {}, {}));
  QCOMPARE(forwarder.waiting(), size_t(1));
  QVERIFY(log.any_contains("[Records] ⏳ Broker not connected: record kept until it is ("));
  QVERIFY(!log.any_contains("not handed"));

  QVERIFY(broker.restart());
  QVERIFY(collector.wait_for_count(1, BRIDGE_MS));
  QTRY_COMPARE_WITH_TIMEOUT(forwarder.in_flight(), size_t(0), BRIDGE_MS);
  pump(1000);  // room for a doubled delivery to show
  QCOMPARE(collector.payloads(RECORDS_TOPIC), std::vector<std::string>{line_of(lines, 0)});
  QCOMPARE(forwarder.waiting(), size_t(0));
  client.shutdown();
}

void TestRecordForwarder::forwards_each_line_as_it_stands() {
  TempDevice dev;
  dev.write("configs/ecu_info.json", R"({"ECU_INFO": {"VID": "MA3FXEB1S00123456"}})");
  DtcHistory history(dev.paths());
  RecordingPublisher pub;
  RecordForwarder forwarder(pub);
  connect(&history, &DtcHistory::recorded, &forwarder, &RecordForwarder::forward);

  QVERIFY(history.record(DtcEvent::Read, {"P0300"}, {"P0420"}, {}));
  QVERIFY(history.record(DtcEvent::Clear, {"P0300"}, {"P0420"}, {}));
  QFile f(history.current_path());
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  QCOMPARE(pub.messages.size(), size_t(2));
  for (int i = 0; i < 2; ++i) {
    QCOMPARE(pub.messages[i].topic, std::string("dt/ui/records"));
    QCOMPARE(pub.messages[i].payload, lines[i].toStdString());
    QCOMPARE(pub.messages[i].qos, 1);
    QCOMPARE(pub.messages[i].retain, false);
  }

  // A refusal of the client is only logged.
  LogCapture log;
  pub.result = false;
  QVERIFY(!forwarder.forward("{}"));
  QVERIFY(log.contains("[Records] ⚠️ Record not handed to the broker (2 bytes)"));
}

void TestRecordForwarder::a_line_the_disk_refused_is_still_forwarded() {
  TempDevice dev;
  dev.write("history", "a file where the folder should be");
  DtcHistory history(dev.paths());
  RecordingPublisher pub;
  RecordForwarder forwarder(pub);
  connect(&history, &DtcHistory::recorded, &forwarder, &RecordForwarder::forward);
  QVERIFY(!history.record(DtcEvent::Read, {"P0300"}, {}, {}));
  QCOMPARE(pub.messages.size(), size_t(1));
  QVERIFY(QByteArray::fromStdString(pub.messages[0].payload).contains(R"("stored": ["P0300"])"));
}

void TestRecordForwarder::a_bridged_fleet_broker_receives_every_record_once() {
  // The fleet side: a broker that keeps sessions across a restart and a collector
  // with a persistent session, as docs/fleet.md describes.
  TestBroker fleet(TestBroker::Options{{}, true});
  QVERIFY(fleet.start());
  BusProbe collector(fleet.port(), {RECORDS_TOPIC}, "fleet-collector");
  QVERIFY(collector.wait_connected());

  // The device side: its broker with the shipped bridge section, pointed at the
  // fleet broker and retrying every second.
  QFile example(QStringLiteral(DIAG_SOURCE_DIR "/packaging/mosquitto-bridge.conf.example"));
  QVERIFY(example.open(QIODevice::ReadOnly));
  QString bridge = QString::fromUtf8(example.readAll());
  const auto id_match =
      QRegularExpression(QStringLiteral("^remote_clientid (\\S+)$"), QRegularExpression::MultilineOption).match(bridge);
  QVERIFY(id_match.hasMatch());
  const QString bridge_id = id_match.captured(1);
  bridge.replace(QRegularExpression(QStringLiteral("^address .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("address 127.0.0.1:%1").arg(fleet.port()));
  bridge.replace(QRegularExpression(QStringLiteral("^restart_timeout .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("restart_timeout 1"));
  TestBroker device(TestBroker::Options{bridge, false});
  QVERIFY(device.start());
  const QStringList bridge_up{QStringLiteral("New bridge connected"), QStringLiteral(" as %1 ").arg(bridge_id)};
  QTRY_VERIFY_WITH_TIMEOUT(fleet.log_count(bridge_up) >= 1, BRIDGE_MS);

  // The front-end's own chain: history -> forwarder -> the bus client.
  MQTTClientThread client("127.0.0.1", device.port(), MQTTTiming{100ms, 500ms, 1s});
  client.start();
  QTRY_VERIFY_WITH_TIMEOUT(client.state == MQTTState::WAIT, BRIDGE_MS);
  TempDevice dev;
  DtcHistory history(dev.paths());
  RecordForwarder forwarder(client.client());
  connect(&history, &DtcHistory::recorded, &forwarder, &RecordForwarder::forward);
  QSignalSpy lines(&history, &DtcHistory::recorded);

  QVERIFY(history.record(DtcEvent::Read, {"P0300"}, {}, {}));
  QVERIFY(collector.wait_for_payload(line_of(lines, 0), BRIDGE_MS, RECORDS_TOPIC));

  // The fleet broker goes away; the device's broker notices and queues.
  fleet.stop();
  QTRY_VERIFY_WITH_TIMEOUT(device.log_count({QStringLiteral("Client local.%1 closed its connection").arg(bridge_id)}) >=
                               1,
                           BRIDGE_MS);
  QVERIFY(history.record(DtcEvent::Read, {"P0300", "P0420"}, {}, {}));
  QVERIFY(history.record(DtcEvent::Clear, {"P0300", "P0420"}, {}, {}));

  const int bridge_ups = fleet.log_count(bridge_up);
  QVERIFY(fleet.restart());
  QTRY_VERIFY_WITH_TIMEOUT(fleet.log_count(bridge_up) > bridge_ups, BRIDGE_MS);
  QVERIFY(collector.wait_for_count(3, BRIDGE_MS));
  pump(1000);  // room for a doubled delivery to show

  std::vector<std::string> sent{line_of(lines, 0), line_of(lines, 1), line_of(lines, 2)};
  std::vector<std::string> got = collector.payloads(RECORDS_TOPIC);
  std::sort(sent.begin(), sent.end());
  std::sort(got.begin(), got.end());
  QCOMPARE(got, sent);
  client.shutdown();
}

QTEST_GUILESS_MAIN(TestRecordForwarder)
#include "test_record_forwarder.moc"
