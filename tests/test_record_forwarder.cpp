// Forwarding history lines: each line as it stands on dt/ui/records with QoS 1,
// not retained; and through two real brokers, the device's one bridged to a fleet
// broker with the shipped bridge example, every record arrives once, also those
// made while the fleet broker was down.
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

}  // namespace

class TestRecordForwarder : public QObject {
  Q_OBJECT

 private slots:
  void forwards_each_line_as_it_stands();
  void a_line_the_disk_refused_is_still_forwarded();
  void a_bridged_fleet_broker_receives_every_record_once();
};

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
