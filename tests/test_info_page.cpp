// The Information page: the six ECU rows from ecu_info.json, the software version
// from version.json with its fall-backs, the look set at every filling, and the
// simulator's answer to the ECU information request.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "bus/messages.h"
#include "pages/btnstyle.h"
#include "pages/info_page.h"
#include "support/test_support.h"
#include "ui/form.h"

using namespace diag;
using namespace diag::test;

namespace {

// The order is that of the rows on the page, not of the label numbers: label_6 is the bit rate and
// comes after label_7, and label_8 is the software version. label_4 is left out because it is no
// value row.
QStringList row_texts(const Form& f) {
  return {f.label->text(),   f.label_2->text(), f.label_3->text(), f.label_5->text(),
          f.label_7->text(), f.label_6->text(), f.label_8->text()};
}

// LIVE_PIDS sits beside ECU_INFO as in the file on the device; the page must show nothing from it.
const QByteArray FULL_ECU =
    R"({"ECU_INFO": {"CVN": "C1", "VID": "V1", "CID": "K1", "ECUNM": "E1", "PROTO": "P1", "BR": "500K"},
        "LIVE_PIDS": {"RPM": 1}})";
// Only the six rows that come from ecu_info.json; tests append the seventh, the version,
// themselves.
const QStringList FULL_ROWS{"C1", "V1", "K1", "E1", "P1", "500K"};

}  // namespace

class TestInfoPage : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and each data row, so no label text or file carries over. The form holds
  // pointers only; the widgets belong to window_.
  void init() {
    window_ = new QWidget;
    form_ = Form{};
    form_.setupUi(window_);
    device_ = std::make_unique<TempDevice>();
  }
  // Deleting the window deletes the widgets the form points to. The form must not be used again
  // until init() has filled it anew.
  void cleanup() {
    delete window_;
    device_.reset();
  }

  void every_row_reads_NA_before_the_first_filling();
  void filling_data();
  void filling();
  void unreadable_ecu_info_fails_and_leaves_the_page_data();
  void unreadable_ecu_info_fails_and_leaves_the_page();
  void look_is_set_again_at_every_filling();
  void simulator_refreshes_the_identity_and_keeps_live_pids();

 private:
  QWidget* window_ = nullptr;
  Form form_;
  std::unique_ptr<TempDevice> device_;
};

// These texts come from setupUi alone. They read NA, while the fall-back for an unknown version is
// N/A, so the two cases can be told apart.
void TestInfoPage::every_row_reads_NA_before_the_first_filling() { QCOMPARE(row_texts(form_), QStringList(7, "NA")); }

void TestInfoPage::filling_data() {
  QTest::addColumn<QByteArray>("ecu_info");
  QTest::addColumn<QByteArray>("version");  // empty: no version.json
  QTest::addColumn<QStringList>("rows");    // the seven value labels afterwards
  QTest::addColumn<QString>("log");         // a line that must be logged ("" none)

  const QByteArray sver = R"({"SVER": "2.3.1"})";
  QTest::newRow("all six keys and the software version")
      << FULL_ECU << sver << (FULL_ROWS + QStringList{"2.3.1"}) << "Setting BR to '500K'";
  // An empty ECU_INFO is a valid answer, so the old values are cleared rather than kept.
  QTest::newRow("an empty ECU_INFO empties rows 1 to 6, the version still shows")
      << QByteArray(R"({"ECU_INFO": {}})") << sver << QStringList{"", "", "", "", "", "", "2.3.1"}
      << "Setting CVN to ''";
  QTest::newRow("no ECU_INFO counts as an empty one")
      << QByteArray(R"({"LIVE_PIDS": {}})") << sver << QStringList{"", "", "", "", "", "", "2.3.1"} << "";
  // A missing key is treated as an empty text for that row, and the rows after it are still
  // filled: BR comes last and still shows.
  QTest::newRow("a missing key empties only its row")
      << QByteArray(R"({"ECU_INFO": {"CVN": "C1", "BR": 250000}})") << sver
      << QStringList{"C1", "", "", "", "", "250000", "2.3.1"} << "Setting VID to ''";
  QTest::newRow("a numeric BR is shown in plain digits")
      << QByteArray(R"({"ECU_INFO": {"BR": 500000}})") << sver << QStringList{"", "", "", "", "", "500000", "2.3.1"}
      << "Setting BR to '500000'";
  // 14.0 keeps its decimal, null becomes an empty text, and lists and objects appear as JSON with
  // a space after each comma and colon.
  QTest::newRow("other JSON kinds use their display text")
      << QByteArray(R"({"ECU_INFO": {"CVN": 12.5, "VID": 14.0, "CID": true, "ECUNM": null, "PROTO": [1, "a"],
                                     "BR": {"k": false}}})")
      << sver << QStringList{"12.5", "14.0", "true", "", R"([1, "a"])", R"({"k": false})", "2.3.1"} << "";
  // A list has the wrong type and is refused before any of the six rows is touched. The version
  // row is filled separately, so it still changes.
  QTest::newRow("an ECU_INFO list leaves rows 1 to 6, still fills row 7")
      << QByteArray(R"({"ECU_INFO": ["C1", "V1"]})") << sver
      << QStringList{"old", "old", "old", "old", "old", "old", "2.3.1"} << "[fillinfo] Error: ";
  QTest::newRow("no version.json: N/A, the bit rate stays")
      << FULL_ECU << QByteArray() << (FULL_ROWS + QStringList{"N/A"}) << "Error loading version: ";
  QTest::newRow("version.json without SVER: N/A")
      << FULL_ECU << QByteArray(R"({"OTHER": 1})") << (FULL_ROWS + QStringList{"N/A"}) << "";
  // The version must be a text. A number is not converted, unlike the numbers in ECU_INFO, which
  // are shown as digits.
  QTest::newRow("SVER that is a number: N/A and logged")
      << FULL_ECU << QByteArray(R"({"SVER": 2.3})") << (FULL_ROWS + QStringList{"N/A"}) << "Error loading version: ";
  QTest::newRow("version.json that is not JSON: N/A")
      << FULL_ECU << QByteArray("{SVER") << (FULL_ROWS + QStringList{"N/A"}) << "Error loading version: ";
  QTest::newRow("version.json that is a list: N/A")
      << FULL_ECU << QByteArray(R"(["2.3.1"])") << (FULL_ROWS + QStringList{"N/A"}) << "Error loading version: ";
}

void TestInfoPage::filling() {
  QFETCH(QByteArray, ecu_info);
  QFETCH(QByteArray, version);
  QFETCH(QStringList, rows);
  QFETCH(QString, log);

  // The word old differs from an empty text, NA and N/A, so a row left alone is not mistaken for
  // one that was cleared or given a fall-back.
  for (QLabel* l :
       {form_.label, form_.label_2, form_.label_3, form_.label_5, form_.label_7, form_.label_6, form_.label_8}) {
    l->setText("old");
  }
  device_->write("configs/ecu_info.json", ecu_info);
  if (!version.isEmpty()) device_->write("configs/version.json", version);

  LogCapture logs;
  // Success depends on ecu_info.json being readable as an object. A wrong ECU_INFO inside it or a
  // bad version.json is logged but still returns true.
  QVERIFY(loadinfo(form_, device_->paths()));
  QCOMPARE(row_texts(form_), rows);
  // An empty log text only skips this check; it does not claim that nothing was logged.
  if (!log.isEmpty()) QVERIFY2(logs.any_contains(log), qPrintable(logs.lines().join('\n')));
}

// The three ways the file can fail as a whole. The last is valid JSON but a list at the top level.
void TestInfoPage::unreadable_ecu_info_fails_and_leaves_the_page_data() {
  QTest::addColumn<QByteArray>("ecu_info");  // empty: no file
  QTest::newRow("missing") << QByteArray();
  QTest::newRow("not JSON (caught mid-write)") << QByteArray(R"({"ECU_INFO": {"CVN": )");
  QTest::newRow("not an object") << QByteArray(R"([{"ECU_INFO": {}}])");
}

void TestInfoPage::unreadable_ecu_info_fails_and_leaves_the_page() {
  QFETCH(QByteArray, ecu_info);
  if (!ecu_info.isEmpty()) device_->write("configs/ecu_info.json", ecu_info);
  // version.json is good here, so row 7 still reading NA shows that a failed load stops before the
  // version is filled in.
  device_->write("configs/version.json", R"({"SVER": "2.3.1"})");

  LogCapture logs;
  QVERIFY(!loadinfo(form_, device_->paths()));
  QCOMPARE(row_texts(form_), QStringList(7, "NA"));
  // The button's style is set during filling, so an empty one shows that filling never began.
  QVERIFY(form_.btnChkupdate->styleSheet().isEmpty());
  QVERIFY(logs.any_contains("[loadinfo]"));
}

void TestInfoPage::look_is_set_again_at_every_filling() {
  device_->write("configs/ecu_info.json", FULL_ECU);
  QVERIFY(loadinfo(form_, device_->paths()));
  QCOMPARE(form_.btnChkupdate->styleSheet(), btnstyle);
  QVERIFY(form_.label_4->styleSheet().contains("blue"));

  // Both styles are wiped so that the checks below can pass only if the second filling sets them
  // again.
  form_.btnChkupdate->setStyleSheet("");
  form_.label_4->setStyleSheet("");
  // Called directly with a list instead of an object, which loadinfo would have refused before
  // reaching this step.
  fillinfo(form_, Json::array(), device_->paths());  // even a filling that fails on ECU_INFO
  QCOMPARE(form_.btnChkupdate->styleSheet(), btnstyle);
  QVERIFY(form_.label_4->styleSheet().contains("blue"));
}

// The simulator answers the ECU information request by rewriting ecu_info.json;
// the next filling shows it.
void TestInfoPage::simulator_refreshes_the_identity_and_keeps_live_pids() {
  TestBroker broker;
  QVERIFY(broker.start());
  // The old CVN is the marker the test waits to see vanish, and LIVE_PIDS holds values that must
  // survive the rewrite.
  device_->write("configs/ecu_info.json", R"({"LIVE_PIDS": {"RPM": 1, "SPEED": 0}, "ECU_INFO": {"CVN": "old"}})");

  QProcess sim;
  // The simulator works on the same configs folder the page reads from, so its answer reaches the
  // page through the file.
  start_simulator(sim, broker.port(), device_->root() + "/configs", {}, QProcess::MergedChannels);
  QVERIFY(sim.waitForStarted());
  QByteArray out;
  // Output is gathered across reads because the line may arrive in pieces. The request must not go
  // out before the simulator is connected.
  QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAll()).contains("connected to the broker"), 10000);

  BusProbe probe(broker.port(), {msg::TOPIC_APP_RESP});
  QVERIFY(probe.wait_connected());
  pump(200);  // the simulator's subscription settles
  QVERIFY(probe.publish(msg::TOPIC_APP_CMD, msg::ecu_info_request()));
  QTRY_VERIFY_WITH_TIMEOUT(!device_->read("configs/ecu_info.json").contains("old"), 10000);

  const auto file = parse_json(device_->read("configs/ecu_info.json").toStdString());
  QVERIFY(file && file->is_object());
  // Comparing the written text also checks that RPM still comes before SPEED, not just that the
  // values are equal.
  QCOMPARE(QString::fromStdString(to_wire(file->at("LIVE_PIDS"))), QString(R"({"RPM": 1, "SPEED": 0})"));
  QVERIFY(loadinfo(form_, device_->paths()));
  // The CVN is the simulator's own choice, so only its presence is checked; the bit rate below is
  // fixed.
  QVERIFY(!form_.label->text().isEmpty());
  QCOMPARE(form_.label_6->text(), QString("500000"));

  // The simulator is stopped and waited for while the broker and the configs folder still exist.
  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

QTEST_MAIN(TestInfoPage)
#include "test_info_page.moc"
