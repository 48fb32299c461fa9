// Every command's exact bytes, and how incoming messages are recognised.
#include "bus/messages.h"
#include "support/test_support.h"

#include <QtTest>

using diag::Json;
namespace msg = diag::msg;

// Every name ending in _data fills a table, and Qt Test runs the slot without that suffix once per
// row. QFETCH finds a column by name and type, so a column and its QFETCH line must change
// together. Incoming cases are kept as JSON text and parsed in the test slot, so the message
// checks see what the parser makes of a payload.
class MessagesTest : public QObject {
  Q_OBJECT
 private slots:
  void command_bytes_data();
  void command_bytes();
  void send_helpers_use_the_right_topics();
  void diagnostic_messages_data();
  void diagnostic_messages();
  void replaceable_live_reports_data();
  void replaceable_live_reports();
  void ota_replies_data();
  void ota_replies();
};

// Both columns hold bytes rather than parsed JSON, so key order and the space after each colon and
// comma count as part of the command.
void MessagesTest::command_bytes_data() {
  QTest::addColumn<QByteArray>("actual");
  QTest::addColumn<QByteArray>("expected");
  auto row = [](const char* name, const std::string& a, const char* e) {
    QTest::newRow(name) << QByteArray::fromStdString(a) << QByteArray(e);
  };
  row("stop", msg::stop_command(), R"({"TYP": 1, "CMD": 3})");
  row("start", msg::start_command(), R"({"TYP": 1, "CMD": 11})");
  row("DTC request", msg::dtc_request(), R"({"TYP": 1, "CMD": 1})");
  row("live data request", msg::live_data_request(), R"({"TYP": 1, "CMD": 2})");
  row("clear DTC", msg::clear_dtc_command(), R"({"TYP": 1, "CMD": 4})");
  row("ECU information request", msg::ecu_info_request(), R"({"TYP": 1, "CMD": 7})");
  row("settings saved notice", msg::settings_saved_notice(), R"({"TYP": 1, "CMD": 10})");
  row("bare output states", msg::bare_output_states(), R"({"TYP": 2, "CMD": 1})");
  // A value's place in the list gives its key: {1, 0} becomes "DO0": 1, "DO1": 0.
  row("output states, two outputs", msg::output_states({1, 0}),
      R"({"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {"DO0": 1, "DO1": 0}}}})");
  // An empty list still sends the whole DATA frame with an empty DO object, unlike the bare form
  // above, which has no DATA at all.
  row("output states, none", msg::output_states({}),
      R"({"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {}}}})");
  // The 7 in the last place must go out as "DO7": 1; the number itself is not passed through.
  row("output states, eight on, non-zero counts as on", msg::output_states({1, 1, 1, 1, 1, 1, 1, 7}),
      R"({"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {"DO0": 1, "DO1": 1, "DO2": 1, "DO3": 1, "DO4": 1, "DO5": 1, "DO6": 1, "DO7": 1}}}})");
  row("update check", msg::update_check_command(), R"({"TYP": 4, "CMD": 1, "MSG": "CHKVER"})");
  row("download", msg::download_command(), R"({"TYP": 4, "CMD": 2, "MSG": "STRTDOWNLD"})");
  row("install", msg::install_command(), R"({"TYP": 4, "CMD": 3, "MSG": "INSTALL"})");
  row("discard", msg::discard_command(), R"({"TYP": 4, "CMD": 4, "MSG": "DELINSTALL"})");
}

void MessagesTest::command_bytes() {
  QFETCH(QByteArray, actual);
  QFETCH(QByteArray, expected);
  QCOMPARE(actual, expected);
}

// The publisher records messages instead of sending them. The topics are spelled out here rather
// than taken from the constants, so a changed constant fails this test.
void MessagesTest::send_helpers_use_the_right_topics() {
  diag::test::RecordingPublisher pub;
  msg::send_app(pub, msg::stop_command());
  msg::send_fota(pub, msg::update_check_command());
  // QCOMPARE leaves the function on a mismatch, so the indexing below is not reached with fewer
  // than two messages.
  QCOMPARE(pub.messages.size(), size_t(2));
  QCOMPARE(pub.messages[0].topic, std::string("dt/ui_to_app/cmd"));
  QCOMPARE(pub.messages[1].topic, std::string("dt/ui_to_fota/cmd"));
  // A retained command would stay on the broker and reach later subscribers, so the helpers must
  // send with retain off.
  for (const auto& m : pub.messages) {
    QCOMPARE(m.qos, 0);
    QVERIFY(!m.retain);
  }
}

// The columns are independent. TYP 1 with CMD 0, 1 or 2 gives the kind ecu, dtc or live, while
// routable and ordinary depend on the shape of the message and on DATA's msg.
void MessagesTest::diagnostic_messages_data() {
  QTest::addColumn<QString>("payload");
  QTest::addColumn<bool>("routable");
  QTest::addColumn<bool>("ordinary");
  QTest::addColumn<QString>("kind");  // ecu / dtc / live / none
  QTest::addColumn<QString>("msg");   // "<none>" when absent
  QTest::newRow("ECU status") << R"({"TYP":1,"CMD":0,"ERROR":0,"DATA":{"msg":"ECU"}})" << true << true << "ecu"
                              << "ECU";
  QTest::newRow("DTC report") << R"({"TYP":1,"CMD":1,"DATA":{"STRDTC":["P0300"]}})" << true << true << "dtc"
                              << "<none>";
  QTest::newRow("live report") << R"({"TYP":1,"CMD":2,"DATA":{"RPM":800}})" << true << true << "live"
                               << "<none>";
  // The msg text alone takes this message out of the ordinary ones; TYP 9 plays no part, and the
  // next two rows have no TYP.
  QTest::newRow("GOTECU with any TYP") << R"({"TYP":9,"DATA":{"msg":"GOTECU"}})" << true << false << "none"
                                       << "GOTECU";
  QTest::newRow("MODEDETECTED") << R"({"DATA":{"msg":"MODEDETECTED"}})" << true << false << "none"
                                << "MODEDETECTED";
  QTest::newRow("GOTINFO") << R"({"DATA":{"msg":"GOTINFO"}})" << true << false << "none"
                           << "GOTINFO";
  QTest::newRow("no DATA is ordinary") << R"({"TYP":1,"CMD":1})" << true << true << "dtc"
                                       << "<none>";
  // This counts as a live report and yet is not routable, so a matching kind does not prove that
  // DATA is an object.
  QTest::newRow("DATA not an object") << R"({"TYP":1,"CMD":2,"DATA":[1]})" << false << true << "live"
                                      << "<none>";
  // A msg of the wrong type reads as absent, which leaves the message ordinary.
  QTest::newRow("msg not a text") << R"({"DATA":{"msg":5}})" << true << true << "none"
                                  << "<none>";
  // The text "1" does not match the number 1, so there is no kind, but msg is still read.
  QTest::newRow("TYP as text is not a report")
      << R"({"TYP":"1","CMD":0,"DATA":{"msg":"ECU"}})" << true << true << "none"
      << "ECU";
  QTest::newRow("TYP 1.0 counts as 1") << R"({"TYP":1.0,"CMD":0,"DATA":{"msg":"NOECU"}})" << true << true << "ecu"
                                       << "NOECU";
  QTest::newRow("array") << R"([1,2])" << false << true << "none"
                         << "<none>";
  QTest::newRow("string") << R"("abc")" << false << true << "none"
                          << "<none>";
}

void MessagesTest::diagnostic_messages() {
  QFETCH(QString, payload);
  QFETCH(bool, routable);
  QFETCH(bool, ordinary);
  QFETCH(QString, kind);
  // This local variable shares its name with the namespace. The msg:: calls below still compile
  // because a name before :: is looked up only among namespaces, types and templates.
  QFETCH(QString, msg);
  const Json m = diag::parse_json(payload.toStdString()).value();
  QCOMPARE(msg::is_routable(m), routable);
  QCOMPARE(msg::is_ordinary(m), ordinary);
  // Comparing all three checks with the one kind also tests the negatives: "dtc" needs the second
  // to be true and the other two false, and "none" needs three times false.
  QCOMPARE(msg::is_ecu_status_report(m), kind == "ecu");
  QCOMPARE(msg::is_dtc_report(m), kind == "dtc");
  QCOMPARE(msg::is_live_data_report(m), kind == "live");
  const auto got = msg::data_msg(m);
  QCOMPARE(got ? QString::fromStdString(*got) : QString("<none>"), msg);
}

// Only a live data report that carries nothing else may give way to a newer one.
void MessagesTest::replaceable_live_reports_data() {
  QTest::addColumn<QString>("payload");
  QTest::addColumn<bool>("replaceable");
  QTest::newRow("live report") << R"({"TYP":1,"CMD":2,"DATA":{"RPM":800}})" << true;
  QTest::newRow("live report without DATA") << R"({"TYP":1,"CMD":2})" << true;
  // An array cannot carry a msg, so nothing is lost by replacing this report, even though the same
  // payload is not routable in the table above.
  QTest::newRow("live report whose DATA is no object") << R"({"TYP":1,"CMD":2,"DATA":[1]})" << true;
  // The RPM value beside the notice does not make the report replaceable: dropping it would lose
  // the notice too.
  for (const char* notice : {"SAVSUC", "DTC_CLEARED", "ECU", "NOECU", "GOTECU"})
    QTest::addRow("live report carrying %s", notice)
        << QStringLiteral(R"({"TYP":1,"CMD":2,"DATA":{"RPM":800,"msg":"%1"}})").arg(QLatin1String(notice)) << false;
  // Here the presence of msg decides, not its type, whereas data_msg reads the same value as
  // absent.
  QTest::newRow("live report with a msg that is no text") << R"({"TYP":1,"CMD":2,"DATA":{"msg":5}})" << false;
  QTest::newRow("DTC report") << R"({"TYP":1,"CMD":1,"DATA":{"STRDTC":["P0300"]}})" << false;
  QTest::newRow("ECU status report") << R"({"TYP":1,"CMD":0,"ERROR":0,"DATA":{"msg":"ECU"}})" << false;
  // CMD 2 marks a live report only together with TYP 1.
  QTest::newRow("another family") << R"({"TYP":2,"CMD":2,"DATA":{}})" << false;
  QTest::newRow("array") << R"([1,2])" << false;
}

void MessagesTest::replaceable_live_reports() {
  QFETCH(QString, payload);
  QFETCH(bool, replaceable);
  QCOMPARE(msg::is_replaceable_live_report(diag::parse_json(payload.toStdString()).value()), replaceable);
}

// A missing cmd and a missing status differ: ota_cmd returns an empty optional, shown here as -1,
// while ota_status falls back to 0.
void MessagesTest::ota_replies_data() {
  QTest::addColumn<QString>("payload");
  QTest::addColumn<int>("cmd");  // -1: none
  QTest::addColumn<int>("status");
  QTest::newRow("version reply") << R"({"cmd":1,"status":200,"cur_ver":"1.2","new_ver":"1.3","chang":["a"],"type":"x"})"
                                 << 1 << 200;
  QTest::newRow("progress") << R"({"cmd":2,"status":200,"dw_per":12.5,"total_dw":100})" << 2 << 200;
  QTest::newRow("no cmd") << R"({"status":200})" << -1 << 200;
  QTest::newRow("status missing is 0") << R"({"cmd":3})" << 3 << 0;
  // A root that is not an object gives both fallbacks instead of an error.
  QTest::newRow("not an object") << R"([1])" << -1 << 0;
}

void MessagesTest::ota_replies() {
  QFETCH(QString, payload);
  QFETCH(int, cmd);
  QFETCH(int, status);
  const Json r = diag::parse_json(payload.toStdString()).value();
  QCOMPARE(msg::ota_cmd(r).value_or(-1), cmd);
  QCOMPARE(msg::ota_status(r), status);
}

// This main creates no application object, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(MessagesTest)
#include "test_messages.moc"
