// A misbehaving peer on the broker: malformed, truncated, huge and binary payloads
// on both response topics. The front-end (a child process running the real
// start-up) must survive all of them, still act on the ordinary messages that
// follow, and stop cleanly on SIGTERM.
#include "test_faults_common.h"

#include <QTest>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

using namespace diag;
using diag::test::BusProbe;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

const std::string ECU_PRESENT = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
const std::string LIVE_REPORT = R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": 850}})";

std::vector<std::pair<const char*, std::string>> bad_payloads() {
  const std::string mib(1 << 20, 'x');
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  std::string deep_array = std::string(1 << 19, '[') + std::string(1 << 19, ']');
  std::string deep_in_report = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "NOECU"}, "X": )" +
                               std::string(300000, '[') + std::string(300000, ']') + "}";
  std::string many_codes = R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": [)";
  // One tile per code: far more than an ECU reports, yet few enough to draw.
  for (int i = 0; i < 300; ++i)
    many_codes += (i ? ", " : "") + std::string("\"P") + std::to_string(1000 + i % 9000) + "\"";
  many_codes += "]}}";
  return {
      {"empty", ""},
      {"truncated object", R"({"TYP": 1, "CMD": 0, "DATA": {"msg": "EC)"},
      {"truncated in a number", R"({"cmd": 2, "status": 200, "dw_per": 1)"},
      {"trailing garbage", R"({"TYP": 1, "CMD": 2}}})"},
      {"not JSON text", "hello, world"},
      {"lone surrogate escape", R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": "\udc00"}})"},
      {"wrong types", R"({"TYP": "1", "CMD": [2], "DATA": "x", "ERROR": {}})"},
      {"DATA a list", R"({"TYP": 1, "CMD": 1, "DATA": [1, 2, 3]})"},
      {"huge numbers", R"({"TYP": 1e400, "CMD": -1e400, "cmd": 18446744073709551616, "status": 1e19})"},
      {"odd update reply", R"({"cmd": 2, "status": 200, "dw_per": "50", "total_dw": 0})"},
      {"invalid UTF-8", "\xff\xfe\xfd{\"TYP\": 1}"},
      {"binary", binary},
      {"1 MiB text", mib},
      {"1 MiB JSON string", "\"" + mib + "\""},
      {"1 MiB nested arrays", deep_array},
      {"deeply nested member of a status report", deep_in_report},
      {"300 trouble codes", many_codes},
  };
}

}  // namespace

class TestFaultsPayloads : public QObject {
  Q_OBJECT
 private slots:
  void bad_payloads_on_both_topics();
};

void TestFaultsPayloads::bad_payloads_on_both_topics() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD, msg::TOPIC_FOTA_CMD});
  QVERIFY(probe.wait_connected());

  faults::Frontend ui(dev.root(), broker.port());
  QVERIFY(ui.started());
  QVERIFY2(faults::wait_connected(probe), ui.output().right(2000).constData());

  BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());
  for (const auto& [name, payload] : bad_payloads()) {
    for (const char* topic : {msg::TOPIC_APP_RESP, msg::TOPIC_FOTA_RESP}) {
      QVERIFY2(peer.publish(topic, payload), name);
    }
  }
  // A marker after the lot: once the front-end has logged it, it has been through
  // every payload before it (one connection, in order).
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, "end of the bad payloads"));
  QVERIFY2(ui.wait_for_output("[MQTT] Non-JSON ECU message: end of the bad payloads", 30000),
           ui.output().right(3000).constData());
  QVERIFY(ui.running());
  QVERIFY(ui.output().contains("[MQTT] Binary ECU message received"));
  QVERIFY(ui.output().contains("[MQTT] Binary OTA message received"));

  // Still working: an ECU status report and live data that follow the lot reach
  // the router and the Live page (the window left its Connecting page as soon as
  // the first ordinary-looking object among the bad payloads came in).
  QVERIFY(ui.output().contains("Loading closed."));
  const qsizetype mark = ui.output().size();
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, ECU_PRESENT));
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, LIVE_REPORT));
  QVERIFY2(ui.wait_for_output("[DynamicLivePage] Live data updated from broker", 10000, mark),
           ui.output().right(2000).constData());

  ::kill(static_cast<pid_t>(ui.pid()), SIGTERM);
  QVERIFY(ui.wait_finished(5000));
  QCOMPARE(ui.exit_status(), QProcess::NormalExit);
  QCOMPARE(ui.exit_code(), 0);
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, faults::FRONTEND_CHILD)) return faults::run_frontend_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsPayloads test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults_payloads.moc"
