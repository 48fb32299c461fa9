// A misbehaving peer on the broker: malformed, truncated, huge and binary payloads
// on both response topics, and a flood of live data reports. The front-end (a
// child process running the real start-up) must survive all of them, still act
// on the ordinary messages that follow, and stop cleanly on SIGTERM.
#include "test_faults_common.h"

#include <QFile>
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

// A figure of /proc/<pid>/status in KiB (VmRSS, VmHWM); -1 when unreadable.
long status_kib(qint64 pid, const QByteArray& key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
  return -1;
}

}  // namespace

class TestFaultsPayloads : public QObject {
  Q_OBJECT
 private slots:
  void bad_payloads_on_both_topics();
  void a_flood_of_live_reports_keeps_every_notice_in_bounded_memory();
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

// 300 000 live reports reach the front-end faster than it can draw them (it is
// stopped while the broker takes them, then let go at once): the reports it has
// not taken yet give way to newer ones, so memory stays bounded, while every
// notice riding on a live report is acted on, in order, and the skipped count is
// logged. How fast a tap is acted on meanwhile is measured by scripts/flood-bench.
void TestFaultsPayloads::a_flood_of_live_reports_keeps_every_notice_in_bounded_memory() {
  constexpr int FLOOD = 300000, NOTICE_EVERY = 10000;
  // A broker that sheds nothing for a slow subscriber: what is lost is lost here.
  TestBroker broker(TestBroker::Options{QStringLiteral("max_queued_messages 0\n"), false});
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
  QVERIFY(probe.wait_connected());
  faults::Frontend ui(dev.root(), broker.port());
  QVERIFY(ui.started());
  QVERIFY2(faults::wait_connected(probe), ui.output().right(2000).constData());
  BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, ECU_PRESENT));
  QVERIFY(ui.wait_for_output("Loading closed."));
  test::pump(500);
  const long before_kib = status_kib(ui.pid(), "VmRSS");
  QVERIFY(before_kib > 0);

  const pid_t pid = static_cast<pid_t>(ui.pid());
  ::kill(pid, SIGSTOP);
  int notices = 0;
  for (int i = 0; i < FLOOD; ++i) {
    const std::string n = std::to_string(i);
    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": )" + n + "}}"));
    if (i % NOTICE_EVERY == NOTICE_EVERY / 2) {
      QVERIFY(peer.publish(msg::TOPIC_APP_RESP,
                           R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": )" + n + R"(, "msg": "DTC_CLEARED"}})"));
      ++notices;
    }
  }
  // Last, behind the lot: a notice on a live report, which ends the wait below.
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, R"({"TYP": 1, "CMD": 2, "DATA": {"msg": "SAVSUC"}})"));
  ::kill(pid, SIGCONT);

  QVERIFY2(ui.wait_for_output("Loading closed from SAVSUC", 240000), ui.output().right(2000).constData());
  const QByteArray out = ui.output();
  QCOMPARE(int(out.count("\nDTC_Cleared\n")), notices);
  QVERIFY(out.lastIndexOf("\nDTC_Cleared\n") < out.indexOf("Loading closed from SAVSUC"));
  QVERIFY(out.contains("[MQTT] ⚠️ Live data reports skipped: "));
  // Some were drawn, and not every one sent: how many depends on how fast this
  // machine draws, so the count itself is not held to a figure here.
  const qsizetype drawn = out.count("[DynamicLivePage] Live data updated from broker");
  QVERIFY2(drawn > 0 && drawn < FLOOD, qPrintable(QString::number(drawn)));
  // AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so
  // the bound holds only for a build without it.
#if !defined(__SANITIZE_ADDRESS__)
  const long peak_kib = status_kib(ui.pid(), "VmHWM");
  QVERIFY2(peak_kib - before_kib <= 64 * 1024,
           qPrintable(QStringLiteral("RSS %1 KiB before, peak %2 KiB").arg(before_kib).arg(peak_kib)));
#endif

  // Still working afterwards: an ordinary report is drawn.
  const qsizetype mark = ui.output().size();
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, LIVE_REPORT));
  QVERIFY(ui.wait_for_output("[DynamicLivePage] Live data updated from broker", 10000, mark));
  ::kill(pid, SIGTERM);
  QVERIFY(ui.wait_finished(5000));
  QCOMPARE(ui.exit_code(), 0);
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, faults::FRONTEND_CHILD)) return faults::run_frontend_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsPayloads test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults_payloads.moc"
