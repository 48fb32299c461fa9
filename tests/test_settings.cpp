// The Settings page: what each table shows for what config.json and ecu_info.json
// hold, what a save writes and sends (golden bytes, a real broker), the two
// minimum counts, a failed write, Reload, and start-up with missing files.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <csignal>
#include <memory>

#include "app/router.h"
#include "bus/messages.h"
#include "pages/info_page.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/unusual_files.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/busy_overlay.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"
#include "widgets/toggle_button.h"

using namespace diag;
using diag::test::BusProbe;
using diag::test::LogCapture;
using diag::test::ModalBoxes;
using diag::test::ProbePublisher;
using diag::test::RecordingPublisher;
using diag::test::SpecialFile;
using diag::test::start_simulator;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

// Mahindra is the chosen make and three of its five entries are shown, one short of the four a
// save requires, so tests that save tick one more first. The text id "3", the entry without an id,
// the escaped letters and "extra" check that a rewrite carries unusual members over.
Json base_config() {
  return Json::parse(R"({
  "can_port": {"padding": 170, "BR": 500000, "Can_Type": "CAN", "Engine_type": "Mahindra"},
  "show_dtc": {"STRDTC": 1, "PNDDTC": 0, "PRMDTC": 1},
  "live_page": {"sensor_count": 3, "sensors": [
    {"name": "RPM", "fname": "Engine Speed", "unit": "rpm", "show": 1},
    {"name": "VSS", "fname": "Vehicle Speed", "unit": "km/h", "show": 0},
    {"name": "ECT", "fname": "Coolant Temp\u00e9rature", "unit": "\u00b0C", "show": 1}]},
  "home_page": {"sensors": []},
  "extra": {"keep": [1, 2.5, "x"]},
  "Mahindra": {"sensors": [
    {"id": 1, "name": "Oil", "show": 1}, {"id": 2, "name": "Fuel", "show": 1},
    {"id": "3", "name": "Brake", "show": 0}, {"name": "Door", "show": 1}, {"id": 5, "name": "Fan", "show": 0}]},
  "Maruti": {"sensors": [
    {"id": 1, "name": "Horn", "show": 0}, {"id": 2, "name": "Lamp", "show": 0}, {"id": 3, "name": "Wiper", "show": 1}]}
})");
}

// The reported values 1, 1, 0 differ from the show flags 1, 0, 1 in the base config, so a sync
// between the two files is visible.
Json base_ecu_info() {
  return Json::parse(R"({"ECU_INFO": {"CVN": "A1", "VID": "V", "CID": "C", "ECUNM": "E", "PROTO": "P", "BR": 500000},
                         "LIVE_PIDS": {"RPM": 1, "VSS": 1, "ECT": 0}})");
}

QString cell_text(QTableWidget* t, int r, int c) {
  const QTableWidgetItem* item = t->item(r, c);
  return item ? item->text() : QStringLiteral("<none>");
}

// Looks for the control inside the holder widget of a cell; null when the cell has no widget or
// the holder has no such child. The combos of the CAN table are themselves the cell widget, so
// they are cast directly instead.
template <typename W>
W* in_cell(QTableWidget* t, int r, int c) {
  QWidget* holder = t->cellWidget(r, c);
  return holder ? holder->findChild<W*>() : nullptr;
}

QStringList headers(QTableWidget* t) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeaderItem(c)->text();
  return out;
}

// Sums up the switches in one string, so a comparison covers state, availability and resting
// position together. A settled switch that is on but disabled gives "on-"; one caught gliding at
// position 20 gives "on-@20~".
QString toggles_text(QTableWidget* live) {
  // "on+" / "off-": state and enabled flag per row; "none" without a toggle. A
  // knob that is not resting at its state's end (38 on, 3 off for 60 x 25) adds
  // "@{x}", one still gliding "~".
  QStringList out;
  for (int r = 0; r < live->rowCount(); ++r) {
    ToggleButton* t = in_cell<ToggleButton>(live, r, LIVE_TOGGLE_COLUMN);
    if (!t) {
      out << QStringLiteral("none");
      continue;
    }
    QString text = QString(t->_checked ? "on" : "off") + (t->isEnabled() ? "+" : "-");
    if (t->circle_position() != (t->_checked ? 38 : 3)) text += QStringLiteral("@%1").arg(t->circle_position());
    if (t->animation->state() == QAbstractAnimation::Running) text += QLatin1Char('~');
    out << text;
  }
  return out.join(' ');
}

QString statuses_text(QTableWidget* live) {
  QStringList out;
  for (int r = 0; r < live->rowCount(); ++r) out << cell_text(live, r, LIVE_STATUS_COLUMN);
  return out.join(' ');
}

}  // namespace

// Builds the form, its window and the Settings page anew for each test over a temporary device
// with known files. Messages go to a recording publisher, apart from the test that uses a real
// broker.
class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  // Tables.
  void can_table_data();
  void can_table();
  void can_table_keeps_its_rows_without_config();
  void dtc_table_data();
  void dtc_table();
  void home_table_data();
  void home_table();
  void live_table_status_by_position_data();
  void live_table_status_by_position();
  void live_toggles_refresh_at_login();
  void a_finger_drags_the_live_table();
  void flags_written_as_true_and_false();
  void setup_schedules_loads_and_connects_save_once();

  // Save.
  void golden_save_and_three_publications_through_a_broker();
  void minimum_counts_data();
  void minimum_counts();
  void save_without_config_writes_a_new_one();
  void save_with_broken_config_does_nothing_data();
  void save_with_broken_config_does_nothing();
  void failed_write_keeps_the_old_file_and_sends_nothing();

  // Reload and start-up.
  void reload_syncs_by_name_and_rewrites_with_indent_4();
  void sync_with_unusable_value_writes_nothing();
  void bootup_fills_table_and_syncs();
  void bootup_with_missing_or_broken_files_data();
  void bootup_with_missing_or_broken_files();
  void bootup_rows_made_when_first_needed_data();
  void bootup_rows_made_when_first_needed();
  void carried_numbers_keep_their_text();

 private:
  // Written with indent 2, so a file that later begins with four spaces shows that the start-up or
  // Reload rewrote it.
  void write_config(const Json& config) { dev_->write_json("configs/config.json", config, 2); }
  // What the start-up and a login leave: Live rows with their status, the other
  // tables loaded.
  void login(Publisher& pub);
  QByteArray config_bytes() const { return dev_->read("configs/config.json"); }
  QStringList app_payloads() const;
  bool overlay_shows(const QString& prefix) const;
  // The Information page as the wiring binds it for Reload and the start-up.
  std::function<void()> refresh_info() {
    return [this] { loadinfo(*form_, dev_->paths()); };
  }
  std::function<void()> fill_info() {
    return [this] { fill_info_at_start(*form_, dev_->paths()); };
  }

  std::unique_ptr<TempDevice> dev_;
  std::unique_ptr<Form> form_;
  // Owns busy_ and settings_, which are its children; both were built on the form, and busy_ on
  // the gate too.
  QWidget* window_ = nullptr;
  std::unique_ptr<NavigationGate> gate_;
  BusyOverlay* busy_ = nullptr;       // the window's
  SettingsPage* settings_ = nullptr;  // the window's
  // Lives across tests, so init() empties its messages.
  RecordingPublisher pub_;
};

void TestSettings::init() {
  dev_ = std::make_unique<TempDevice>();
  // The three files are in place before the page objects exist, so a test can call the start-up or
  // a loader straight away.
  write_config(base_config());
  dev_->write_json("configs/ecu_info.json", base_ecu_info());
  dev_->write_json("configs/version.json", Json{{"SVER", "1.2.3"}});
  form_ = std::make_unique<Form>();
  // The lambda picks the Settings page as the one the window shows, so its tables count as visible
  // from the start.
  window_ = test::make_form_window(*form_, [](Form& f) -> QWidget* { return f.page_6; });
  gate_ = std::make_unique<NavigationGate>(*form_);
  busy_ = new BusyOverlay(window_, *form_, *gate_);
  settings_ = new SettingsPage(*form_, *busy_, window_);
  pub_.messages.clear();
}

void TestSettings::cleanup() {
  // The window goes first because its children refer to the form and the gate, which are released
  // after it.
  delete window_;
  window_ = nullptr;
  gate_.reset();
  form_.reset();
  dev_.reset();
}

// A failed check in here leaves this helper only; the calling test carries on, though it is marked
// as failed.
void TestSettings::login(Publisher& pub) {
  const Json config = *read_json_object(dev_->paths().config_json);
  settings_->load_live_settings(config);
  // By position: RPM and VSS become available, ECT stays NA. With the base config ECT is then on
  // but disabled, which several tests use.
  settings_->update_live_status({1, 1, 0});
  QVERIFY(settings_->setup_settings_page(dev_->paths(), pub));
  // The tables are filled by scheduled work, so the rows are awaited. A make without entries has
  // none to wait for.
  QTRY_VERIFY(form_->tblHome->rowCount() > 0 || engine_sensor_entries(config).empty());
  QTRY_VERIFY(in_cell<ToggleButton>(form_->tblLive, 0, LIVE_TOGGLE_COLUMN));
}

// Keeps the payloads sent on the command topic, in sending order, and leaves out the other topics.
QStringList TestSettings::app_payloads() const {
  QStringList out;
  for (const auto& m : pub_.messages)
    if (m.topic == msg::TOPIC_APP_CMD) out << QString::fromStdString(m.payload);
  return out;
}

// Compares the beginning of the text because a changing part follows the opening bracket. False
// when there is no overlay.
bool TestSettings::overlay_shows(const QString& prefix) const {
  LoadingWindow* o = busy_->overlay();
  return o && o->label->text().startsWith(prefix);
}

// ---------------------------------------------------------------- tables

void TestSettings::can_table_data() {
  QTest::addColumn<QByteArray>("can_port");
  QTest::addColumn<QStringList>("shown");
  // 170 is 10 x 16 + 10, hence 0xAA, an entry of the padding combo. The four values shown are
  // listed in row order: padding, baud rate, CAN type, make.
  QTest::newRow("170 is 0xAA") << QByteArray(
                                      R"({"padding": 170, "BR": 250000, "Can_Type": "CANFD", "Engine_type": "Maruti"})")
                               << QStringList{"0xAA", "250000", "CANFD", "Maruti"};
  // A baud rate stored as text is accepted like a number. The CAN type and make are absent here
  // and fall back to CAN and Mahindra.
  QTest::newRow("85 is 0x55, baud as text")
      << QByteArray(R"({"padding": 85, "BR": "500000"})") << QStringList{"0x55", "500000", "CAN", "Mahindra"};
  QTest::newRow("255 is 0xFF") << QByteArray(R"({"padding": 255, "BR": 1000000})")
                               << QStringList{"0xFF", "1000000", "CAN", "Mahindra"};
  // 16 would be 0x10, which the combo does not offer, so the padding shows 0x00.
  QTest::newRow("16 is no entry") << QByteArray(R"({"padding": 16})")
                                  << QStringList{"0x00", "500000", "CAN", "Mahindra"};
  QTest::newRow("padding as text is no entry")
      << QByteArray(R"({"padding": "0xAA"})") << QStringList{"0x00", "500000", "CAN", "Mahindra"};
  // A baud rate that is present but matches no entry shows 125000, whereas an absent one shows
  // 500000 as in the row above.
  QTest::newRow("baud with a fraction") << QByteArray(R"({"BR": 500000.5})")
                                        << QStringList{"0x00", "125000", "CAN", "Mahindra"};
  // Names are matched with their case, so "canfd" and "jeep" count as unknown and the defaults
  // appear.
  QTest::newRow("lower-case can type") << QByteArray(R"({"Can_Type": "canfd", "Engine_type": "jeep"})")
                                       << QStringList{"0x00", "500000", "CAN", "Mahindra"};
  QTest::newRow("Jeep without a section")
      << QByteArray(R"({"Engine_type": "Jeep"})") << QStringList{"0x00", "500000", "CAN", "Jeep"};
  QTest::newRow("no can_port") << QByteArray() << QStringList{"0x00", "500000", "CAN", "Mahindra"};
}

void TestSettings::can_table() {
  QFETCH(QByteArray, can_port);
  QFETCH(QStringList, shown);
  Json config = Json::object();
  // An empty value in the data table means that the member is left out altogether, not that it is
  // an empty object.
  if (!can_port.isEmpty()) config["can_port"] = Json::parse(can_port.toStdString());
  write_config(config);
  load_can_settings(*form_, dev_->paths().config_json);
  QTableWidget* t = form_->tblCan;
  QCOMPARE(headers(t), (QStringList{"Sr. No", "Parameter", "Value"}));
  QCOMPARE(t->rowCount(), 4);
  QStringList got;
  for (int r = 0; r < 4; ++r) {
    auto* combo = qobject_cast<QComboBox*>(t->cellWidget(r, CAN_VALUE_COLUMN));
    QVERIFY(combo);
    got << combo->currentText();
  }
  QCOMPARE(got, shown);
  QCOMPARE(cell_text(t, 1, 1), QStringLiteral("Baud rate"));
  QCOMPARE(cell_text(t, 3, 0), QStringLiteral("4"));
  QCOMPARE(qobject_cast<QComboBox*>(t->cellWidget(0, 2))->count(), 4);
  QCOMPARE(t->columnWidth(1), 190);
  QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
  QCOMPARE(test::style_rule(t->styleSheet(), QStringLiteral("QHeaderView::section")),
           (QStringList{"background-color: rgba(0, 51, 102, 0.9)", "color: white", "font-weight: bold",
                        "border: 1px solid rgba(0, 51, 102, 1)", "border-radius: 4px", "padding: 4px"}));
}

void TestSettings::can_table_keeps_its_rows_without_config() {
  load_can_settings(*form_, dev_->paths().config_json);
  // The address of the first combo serves as a marker: finding the same one after a failed load
  // shows that the table was left alone and not rebuilt with equal contents.
  QComboBox* before = qobject_cast<QComboBox*>(form_->tblCan->cellWidget(0, 2));
  QFile::remove(dev_->paths().config_json);
  LogCapture log;
  load_can_settings(*form_, dev_->paths().config_json);
  QVERIFY(log.contains("[Error] config.json not found."));
  QCOMPARE(qobject_cast<QComboBox*>(form_->tblCan->cellWidget(0, 2)), before);
  QCOMPARE(before->currentText(), QStringLiteral("0xAA"));

  // A file that exists but does not parse takes another path than a missing one and logs a
  // different message; the DTC loader is used for this half.
  dev_->write("configs/config.json", "{ nope");
  log.clear();
  load_dtc_settings(*form_, dev_->paths().config_json);
  QVERIFY(log.any_contains("[Error] Failed to load config.json: "));
}

void TestSettings::dtc_table_data() {
  QTest::addColumn<QByteArray>("show_dtc");
  QTest::addColumn<QString>("ticks");
  QTest::newRow("empty: all wanted") << QByteArray("{}") << "1 1 1";
  QTest::newRow("absent object: all wanted") << QByteArray() << "1 1 1";
  // Each flag has its own default of ticked, so a missing PNDDTC shows as ticked between two that
  // are switched off.
  QTest::newRow("pending missing is ticked") << QByteArray(R"({"STRDTC": 0, "PRMDTC": 0})") << "0 1 0";
  QTest::newRow("pending off") << QByteArray(R"({"STRDTC": 1, "PNDDTC": 0, "PRMDTC": 1})") << "1 0 1";
  // A flag that is present but is text counts as off, unlike an absent one: "1" in quotes gives an
  // empty box, while the two missing flags are ticked.
  QTest::newRow("a text flag is not 1") << QByteArray(R"({"STRDTC": "1"})") << "0 1 1";
  QTest::newRow("true and false") << QByteArray(R"({"STRDTC": false, "PNDDTC": true, "PRMDTC": true})") << "0 1 1";
}

void TestSettings::dtc_table() {
  QFETCH(QByteArray, show_dtc);
  QFETCH(QString, ticks);
  Json config = Json::object();
  if (!show_dtc.isEmpty()) config["show_dtc"] = Json::parse(show_dtc.toStdString());
  write_config(config);
  load_dtc_settings(*form_, dev_->paths().config_json);
  QTableWidget* t = form_->tblDtc;
  QCOMPARE(headers(t), (QStringList{"Sr. No", "DTC Name", "Show DTC"}));
  QCOMPARE(t->rowCount(), 3);
  QStringList names, got;
  for (int r = 0; r < 3; ++r) {
    names << cell_text(t, r, DTC_NAME_COLUMN);
    auto* box = in_cell<QCheckBox>(t, r, DTC_SHOW_COLUMN);
    QVERIFY(box);
    got << (box->isChecked() ? "1" : "0");
  }
  QCOMPARE(names, (QStringList{"Stored DTC", "Pending DTC", "Permanent DTC"}));
  QCOMPARE(got.join(' '), ticks);
}

void TestSettings::home_table_data() {
  QTest::addColumn<QString>("make");
  QTest::addColumn<QStringList>("rows");  // "SrNo|name|DO|tick"
  // The number column shows the entry's id. "Door" has none and shows 4, its place in the list;
  // the text id of "Brake" shows as a plain 3.
  QTest::newRow("Mahindra, one entry without id")
      << "Mahindra" << QStringList{"1|Oil|DO1|1", "2|Fuel|DO2|1", "3|Brake|DO3|0", "4|Door|DO4|1", "5|Fan|DO5|0"};
  QTest::newRow("Maruti") << "Maruti" << QStringList{"1|Horn|DO1|0", "2|Lamp|DO2|0", "3|Wiper|DO3|1"};
  // A make without a section, or no make at all, gives an empty table that still has its headers.
  QTest::newRow("Jeep has no section") << "Jeep" << QStringList{};
  QTest::newRow("no engine type") << "" << QStringList{};
}

void TestSettings::home_table() {
  QFETCH(QString, make);
  QFETCH(QStringList, rows);
  Json config = base_config();
  config["can_port"]["Engine_type"] = make.toStdString();
  if (make.isEmpty()) config["can_port"].erase("Engine_type");
  load_home_settings(*form_, config);
  QTableWidget* t = form_->tblHome;
  QCOMPARE(headers(t), (QStringList{"Sr. No", "Sensor Name", "Digital Output", "Show"}));
  QStringList got;
  for (int r = 0; r < t->rowCount(); ++r) {
    auto* label = in_cell<QLabel>(t, r, 1);
    auto* box = in_cell<QCheckBox>(t, r, HOME_SHOW_COLUMN);
    QVERIFY(label && box);
    // The name is drawn by a label in the cell. An item with text as well would be drawn beneath
    // it.
    QVERIFY(!t->item(r, 1));
    got << QStringList{cell_text(t, r, 0), label->text(), cell_text(t, r, 2), box->isChecked() ? "1" : "0"}.join('|');
  }
  QCOMPARE(got, rows);
  QCOMPARE(t->columnWidth(2), 60);
}

void TestSettings::live_table_status_by_position_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QString>("statuses");
  QTest::addColumn<QString>("toggles");
  // Before the update, from the login: show 1, 0, 1, every row NA and disabled.
  QTest::newRow("all reported") << QByteArray("[1, 0, 1]") << "Available NA Available"
                                << "on+ off- on+";
  // One value reaches one row. ECT gets no value and keeps what the login gave it: NA, and on but
  // disabled because its show flag is 1.
  QTest::newRow("fewer values than rows keep the rest") << QByteArray("[1]") << "Available NA NA"
                                                        << "on+ off- on-";
  // The text "1" and the fraction 1.9 both count as 1. The update also sets the switch: VSS goes
  // from off to on because it is available, and ECT from on to off because it is not.
  QTest::newRow("text 1 and a fraction count") << QByteArray(R"(["1", 1.9, 0])") << "Available Available NA"
                                               << "on+ on+ off-";
  // Values that yield no number count as 0, so these rows are NA with their switches off and
  // disabled.
  QTest::newRow("not a number is NA") << QByteArray(R"(["abc", null, {"a": 1}])") << "NA NA NA"
                                      << "off- off- off-";
  // Values beyond the third have no row and are ignored.
  QTest::newRow("more values than rows") << QByteArray("[0, 1, 1, 1, 1]") << "NA Available Available"
                                         << "off- on+ on+";
}

void TestSettings::live_table_status_by_position() {
  QFETCH(QByteArray, values);
  QFETCH(QString, statuses);
  QFETCH(QString, toggles);
  const Json config = base_config();
  settings_->load_live_settings(config);
  QTableWidget* t = form_->tblLive;
  QCOMPARE(headers(t), (QStringList{"Sr. No", "Parameter Name", "Status", "Live Page"}));
  QCOMPARE(t->rowCount(), 3);
  // Loading alone makes the rows with status NA; availability comes later from update_live_status.
  QCOMPARE(statuses_text(t), QStringLiteral("NA NA NA"));
  QCOMPARE(in_cell<QLabel>(t, 2, 1)->text(), QStringLiteral("Coolant Température"));
  settings_->Rload_live_settings(config);
  // The login refresh takes on and off from the show flags 1, 0, 1 but leaves the switches
  // disabled, because no status has arrived yet.
  QCOMPARE(toggles_text(t), QStringLiteral("on- off- on-"));

  std::vector<Json> v;
  for (const Json& e : Json::parse(values.toStdString())) v.push_back(e);
  settings_->update_live_status(v);
  QCOMPARE(statuses_text(t), statuses);
  QCOMPARE(toggles_text(t), toggles);
}

// The Live table of 40 parameters scrolls under a finger drag, which turns no
// switch; a tap on a switch turns it.
void TestSettings::a_finger_drags_the_live_table() {
  Json config = base_config();
  Json sensors = Json::array();
  for (int i = 0; i < 40; ++i) sensors.push_back(Json{{"name", "P" + std::to_string(i)}, {"fname", "P"}, {"show", 1}});
  config["live_page"]["sensors"] = sensors;
  settings_->load_live_settings(config);
  QVERIFY(QTest::qWaitForWindowExposed(window_));
  QTableWidget* t = form_->tblLive;
  // The scroll range appears once the table has been laid out, so it is awaited before the drag.
  QTRY_VERIFY(t->verticalScrollBar()->maximum() > 0);
  const QString toggles = toggles_text(t);
  QWidget* viewport = t->viewport();
  const int before = t->verticalScrollBar()->value();
  // The drag runs near the right edge, towards the last column, which is where the switches
  // belong.
  diag::test::Finger::drag(viewport, QPoint(viewport->width() - 40, viewport->height() - 10),
                           QPoint(viewport->width() - 40, 10));
  QVERIFY(diag::test::wait_until_scroller_rests(viewport));
  QVERIFY(t->verticalScrollBar()->value() > before);
  // The text also holds knob positions, so a switch that merely began to glide under the finger
  // would show up here.
  QCOMPARE(toggles_text(t), toggles);
}

void TestSettings::live_toggles_refresh_at_login() {
  Json config = base_config();
  settings_->load_live_settings(config);
  settings_->update_live_status({1, 0, 1});
  // The file changed since start-up: one more entry (no row for it) and new flags.
  config["live_page"]["sensors"][0]["show"] = 0;
  config["live_page"]["sensors"][1]["show"] = 1;
  // An entry without a show flag counts as not shown, which gives the expected "off+" for the
  // available ECT row.
  config["live_page"]["sensors"][2].erase("show");
  config["live_page"]["sensors"].push_back(Json{{"name", "MAP"}, {"show", 1}});
  // Guarded, because the refresh replaces the holder; a null pointer later shows that the old one
  // was deleted and not left behind under the new one.
  QPointer<QWidget> old_holder = form_->tblLive->cellWidget(0, LIVE_TOGGLE_COLUMN);
  settings_->Rload_live_settings(config);
  QTableWidget* t = form_->tblLive;
  // The refresh updates existing rows and adds none, so the fourth entry, MAP, is left out.
  QCOMPARE(t->rowCount(), 3);
  // NA with show 1: on but disabled.
  QCOMPARE(toggles_text(t), QStringLiteral("off+ on- off+"));
  // The old holder may be deleted from the event loop after the refresh has returned, hence the
  // wait.
  QTRY_VERIFY(!old_holder);
  for (int r = 0; r < 3; ++r) QCOMPARE(t->rowHeight(r), 40);
  QCOMPARE(in_cell<ToggleButton>(t, 0, LIVE_TOGGLE_COLUMN)->height(), 25);
}

// A hand-edited file may say true and false where the front-end writes 1 and 0:
// every table reads them as 1 and 0, and a save writes the integers again.
void TestSettings::flags_written_as_true_and_false() {
  Json config = base_config();
  // The reverse of what the base config says for RPM and VSS, so values left over from it would be
  // noticed.
  const bool live[] = {false, true, true};
  for (int i = 0; i < 3; ++i) config["live_page"]["sensors"][i]["show"] = live[i];
  const bool home[] = {true, false, true, true, false};
  for (int i = 0; i < 5; ++i) config["Mahindra"]["sensors"][i]["show"] = home[i];
  write_config(config);
  login(pub_);
  // Status from update_live_status {1, 1, 0}: rows 0 and 1 available.
  QCOMPARE(toggles_text(form_->tblLive), QStringLiteral("off+ on+ on-"));
  QString ticks;
  for (int r = 0; r < 5; ++r) ticks += in_cell<QCheckBox>(form_->tblHome, r, HOME_SHOW_COLUMN)->isChecked() ? '1' : '0';
  QCOMPARE(ticks, QStringLiteral("10110"));

  // Ticking Fuel brings the count from three to four, the minimum for a save.
  in_cell<QCheckBox>(form_->tblHome, 1, HOME_SHOW_COLUMN)->setChecked(true);
  QVERIFY(settings_->save_all_settings(pub_, dev_->paths()));
  const Json written = *parse_json(config_bytes().toStdString());
  // The entries come from the Mahindra section and are written to home_page with their members in
  // order. Just show changes, to the integers 1 and 0; the text id and the missing id stay as they
  // were.
  QCOMPARE(
      to_wire(written["home_page"]["sensors"]),
      std::string(
          R"([{"id": 1, "name": "Oil", "show": 1}, {"id": 2, "name": "Fuel", "show": 1}, )"
          R"({"id": "3", "name": "Brake", "show": 1}, {"name": "Door", "show": 1}, {"id": 5, "name": "Fan", "show": 0}])"));
  QString shows;
  for (const Json& e : written["live_page"]["sensors"]) shows += QString::fromStdString(to_wire(e["show"]));
  // ECT is NA and its switch disabled, yet it is on, so its flag is saved as 1.
  QCOMPARE(shows, QStringLiteral("011"));
}

void TestSettings::setup_schedules_loads_and_connects_save_once() {
  // A selected row and a foreign style are set up first, so the login has something to undo.
  form_->listWidget->setCurrentRow(2);
  form_->listWidget->setStyleSheet("QListWidget { background: red; }");
  login(pub_);
  // The sidebar's own style again: the one the form gives it.
  Form fresh;
  // A second form, set up from scratch, supplies the style to compare with, so the style text is
  // not repeated here.
  QWidget fresh_window;
  fresh.setupUi(&fresh_window);
  QCOMPARE(form_->listWidget->styleSheet(), fresh.listWidget->styleSheet());
  QVERIFY(form_->listWidget->selectedItems().isEmpty());
  QCOMPARE(form_->tblCan->rowCount(), 4);
  QCOMPARE(form_->tblDtc->rowCount(), 3);
  QCOMPARE(form_->tblHome->rowCount(), 5);
  QVERIFY(settings_->_save_connected);

  // A second login; then one press of Save is one save.
  QVERIFY(settings_->setup_settings_page(dev_->paths(), pub_));
  // The second login schedules its loads again. Ticking a box before they have run would be undone
  // by them.
  QTest::qWait(120);
  in_cell<QCheckBox>(form_->tblHome, 2, HOME_SHOW_COLUMN)->setChecked(true);
  QTest::mouseClick(form_->btnSave, Qt::LeftButton);
  // One save sends three commands; a Save button connected twice would run two saves.
  QCOMPARE(app_payloads().size(), 3);

  // Valid JSON, but an array and not an object, so the page cannot be set up and the call returns
  // false.
  write_config(Json::array());
  QVERIFY(!settings_->setup_settings_page(dev_->paths(), pub_));
}

// ---------------------------------------------------------------- save

void TestSettings::golden_save_and_three_publications_through_a_broker() {
  TestBroker broker;
  QVERIFY(broker.start());
  BusProbe recorder(broker.port());
  // The sender listens on a topic that nobody uses, so received traffic ends up in the recorder
  // alone.
  BusProbe sender(broker.port(), {"unused/topic"});
  // A message published before the recorder is connected would be missed, so both ends are
  // awaited.
  QVERIFY(recorder.wait_connected());
  QVERIFY(sender.wait_connected());
  ProbePublisher pub(sender);

  QProcess sim;
  start_simulator(sim, broker.port(), dev_->root() + "/configs", {"--savsuc-delay", "200"}, QProcess::MergedChannels);
  QVERIFY(sim.waitForStarted());
  QByteArray sim_out;
  // The output arrives in pieces and is collected, since the phrase may be split between two
  // reads.
  QTRY_VERIFY_WITH_TIMEOUT((sim_out += sim.readAll()).contains("connected to the broker"), 10000);

  login(pub);
  // Looks the combo up on each call instead of keeping a pointer to it.
  auto combo = [this](int row) { return qobject_cast<QComboBox*>(form_->tblCan->cellWidget(row, CAN_VALUE_COLUMN)); };
  combo(0)->setCurrentText("0xFF");
  combo(1)->setCurrentText("1000000");
  combo(2)->setCurrentText("CANFD");
  combo(3)->setCurrentText("Maruti");  // the Home table still lists the Mahindra rows
  in_cell<QCheckBox>(form_->tblDtc, 0, DTC_SHOW_COLUMN)->setChecked(false);
  // VSS is available: a tap turns it on. ECT is NA: on but disabled, a tap changes nothing.
  QTest::mousePress(in_cell<ToggleButton>(form_->tblLive, 1, LIVE_TOGGLE_COLUMN), Qt::LeftButton);
  // Sent straight to the disabled switch, which has to ignore it.
  QTest::mousePress(in_cell<ToggleButton>(form_->tblLive, 2, LIVE_TOGGLE_COLUMN), Qt::LeftButton);
  // The tapped switch glides to its on end.
  QTRY_COMPARE(toggles_text(form_->tblLive), QStringLiteral("on+ on+ on-"));
  in_cell<QCheckBox>(form_->tblHome, 2, HOME_SHOW_COLUMN)->setChecked(true);  // ticks 1 1 1 1 0
  // Drops what was recorded up to here, so the exact comparison below covers the save alone.
  recorder.clear();

  QVERIFY(settings_->save_all_settings(pub, dev_->paths()));
  // The whole file is compared, so member order, number format, escapes and indentation are pinned
  // along with the values.
  QCOMPARE(config_bytes(), test::test_data("golden_save/config.json"));  // the file a save writes, byte for byte

  // Exactly the three commands, in order, nothing in between.
  const std::vector<std::string> expected = {
      msg::settings_saved_notice(), msg::bare_output_states(),
      R"({"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {"DO0": 1, "DO1": 1, "DO2": 1, "DO3": 1, "DO4": 1, "DO5": 1, "DO6": 1, "DO7": 1}}}})"};
  // Waits for the last of the three commands; the short pause after it gives a stray fourth one
  // time to arrive and break the comparison.
  QVERIFY(recorder.wait_for_payload(expected[2], 5000, msg::TOPIC_APP_CMD));
  QTest::qWait(50);
  QCOMPARE(recorder.payloads(msg::TOPIC_APP_CMD), expected);

  // Blocked under "Saving Settings…" until the service confirms.
  QVERIFY(overlay_shows(QStringLiteral("Saving Settings… (")));
  // The page and the sidebar are both blocked, so the settings can neither be changed nor left
  // while the save is pending.
  QVERIFY(!form_->page_6->isEnabled());
  QVERIFY(!form_->sidebar_enabled);

  const std::string savsuc = R"({"TYP": 1, "CMD": 10, "DATA": {"msg": "SAVSUC"}})";
  // The confirmation comes from the simulator over the broker, which shows that it understood the
  // commands.
  QVERIFY(recorder.wait_for_payload(savsuc, 5000, msg::TOPIC_APP_RESP));
  // Three are shown because ECT counts too: its switch is on although it is disabled.
  QTRY_VERIFY(
      (sim_out += sim.readAll()).contains("settings saved: make Maruti, baud 1000000, 3 live parameters shown"));

  // The shell's router hands SAVSUC to the busy overlay.
  Router router(*form_, *gate_, pub);
  // Does the wiring by hand: the router emits the signal and the lambda ends the overlay.
  QObject::connect(&router, &Router::settings_saved, [this] { busy_->S_hide_loading(form_->page_6); });
  // The recorded text is handed to the router directly, since the router in this test has no
  // subscription of its own.
  router.handle_mqtt_data(*parse_json(savsuc));
  QVERIFY(!busy_->overlay());
  QVERIFY(form_->page_6->isEnabled());
  QVERIFY(form_->sidebar_enabled);

  // Reload then puts the availability back, indented by 4.
  settings_->onReload(pub, dev_->paths(), refresh_info());
  QVERIFY(overlay_shows(QStringLiteral("Reloading ... (")));
  const Json after = *parse_json(config_bytes().toStdString());
  // Parsing the file and writing it again with indent 4 has to give the same bytes, which pins the
  // format without a second golden file.
  QCOMPARE(config_bytes(), QByteArray::fromStdString(to_file(after, 4)));
  QVERIFY(config_bytes().startsWith("{\n    \"can_port\": {\n        \"padding\": 255,"));
  std::vector<long long> shows;
  for (const Json& e : after["live_page"]["sensors"]) shows.push_back(e["show"].get<long long>());
  // The save had stored 1 for ECT; Reload puts 0 back, because ecu_info.json reports ECT as 0.
  QCOMPARE(shows, (std::vector<long long>{1, 1, 0}));

  // The simulator is asked to end and given up to three seconds, so its process object is not
  // destroyed while it runs.
  sim.terminate();
  sim.waitForFinished(3000);
}

void TestSettings::minimum_counts_data() {
  QTest::addColumn<QString>("live");   // toggles on, by row
  QTest::addColumn<QString>("home");   // ticks, by row
  QTest::addColumn<QString>("title");  // empty: saved
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("main_window_parent");
  QTest::newRow("no live parameter on") << "000"
                                        << "11110"
                                        << "Error In Live Page Settings"
                                        << "At least 1 parameter must be ON.\nCurrently ON: 0" << false;
  // Three ticks fail where four pass, so this row and "one on and exactly four" enclose the limit.
  QTest::newRow("three home sensors") << "100"
                                      << "11100"
                                      << "Error in HomePage Setting"
                                      << "At least 4 Sensors must be checked.\nCurrently Checked: 3" << true;
  // The live count is checked first and ends the attempt, so one warning appears even though both
  // counts are too low.
  QTest::newRow("both unmet: only the live warning") << "000"
                                                     << "00000"
                                                     << "Error In Live Page Settings"
                                                     << "At least 1 parameter must be ON.\nCurrently ON: 0" << false;
  QTest::newRow("one on and exactly four") << "100"
                                           << "01111"
                                           << ""
                                           << "" << false;
  // ECT is the single switch that is on, and it is disabled. The minimum counts the state of a
  // switch, not whether it can be used.
  QTest::newRow("a disabled NA toggle that is on counts") << "001"
                                                          << "11110"
                                                          << ""
                                                          << "" << false;
}

void TestSettings::minimum_counts() {
  QFETCH(QString, live);
  QFETCH(QString, home);
  QFETCH(QString, title);
  QFETCH(QString, text);
  QFETCH(bool, main_window_parent);
  login(pub_);
  // The flag is set directly, because a disabled switch would not react to a tap and the glide
  // would have to be awaited.
  for (int r = 0; r < live.size(); ++r)
    in_cell<ToggleButton>(form_->tblLive, r, LIVE_TOGGLE_COLUMN)->_checked = live[r] == '1';
  for (int r = 0; r < home.size(); ++r)
    in_cell<QCheckBox>(form_->tblHome, r, HOME_SHOW_COLUMN)->setChecked(home[r] == '1');
  const QByteArray before = config_bytes();

  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  const bool saved = settings_->save_all_settings(pub_, dev_->paths());
  if (title.isEmpty()) {
    QVERIFY(saved);
    QVERIFY(boxes.seen.empty());
    QCOMPARE(app_payloads().size(), 3);
    const Json written = *parse_json(config_bytes().toStdString());
    QString shows;
    for (const Json& e : written["live_page"]["sensors"]) shows += QString::number(e["show"].get<int>());
    QCOMPARE(shows, live);
    // sensor_count is the number of entries, not of those shown: 3 although one live switch is on,
    // and 5 for the Home table.
    QVERIFY(written["live_page"]["sensor_count"] == Json(3));
    QVERIFY(written["home_page"]["sensor_count"] == Json(5));
    return;
  }
  QVERIFY(!saved);
  QCOMPARE(boxes.seen.size(), size_t(1));
  QCOMPARE(boxes.seen[0].title, title);
  QCOMPARE(boxes.seen[0].text, text);
  // The two warnings have different parents: the live one belongs to the page stack, the home one
  // to the main window.
  QCOMPARE(boxes.seen[0].parent, main_window_parent ? window_ : form_->stackedWidget);
  // A refused save leaves no trace: same file, nothing sent, no overlay.
  QCOMPARE(config_bytes(), before);
  QVERIFY(app_payloads().isEmpty());
  QVERIFY(!busy_->overlay());
  // The choices stay for a second try.
  QCOMPARE(in_cell<QCheckBox>(form_->tblHome, 0, HOME_SHOW_COLUMN)->isChecked(), home[0] == '1');
}

void TestSettings::save_without_config_writes_a_new_one() {
  login(pub_);
  // Removed after the login, so the tables are filled but the save finds no file to merge its
  // values into.
  QFile::remove(dev_->paths().config_json);
  in_cell<QCheckBox>(form_->tblHome, 2, HOME_SHOW_COLUMN)->setChecked(true);
  QVERIFY(settings_->save_all_settings(pub_, dev_->paths()));
  const Json written = *parse_json(config_bytes().toStdString());
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The order of the members is part of the check; it is the order of writing and not
  // alphabetical.
  QCOMPARE(keys, (std::vector<std::string>{"can_port", "show_dtc", "live_page", "home_page"}));
  // The entries hold nothing but show, because name, id and unit are carried over from the old
  // file and there is none. The flags follow the rows.
  QCOMPARE(to_wire(written["live_page"]),
           std::string(R"({"sensors": [{"show": 1}, {"show": 0}, {"show": 1}], "sensor_count": 3})"));
  QCOMPARE(to_wire(written["home_page"]["sensors"]),
           std::string(R"([{"show": 1}, {"show": 1}, {"show": 1}, {"show": 1}, {"show": 0}])"));
  QCOMPARE(to_wire(written["can_port"]),
           std::string(R"({"padding": 170, "BR": 500000, "Can_Type": "CAN", "Engine_type": "Mahindra"})"));
}

void TestSettings::save_with_broken_config_does_nothing_data() {
  QTest::addColumn<int>("special");  // -1: a truncated file
  QTest::newRow("truncated") << -1;
  // Paths that are not plain files of a normal size. The save must turn them down without hanging
  // or reading on without end.
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
    QTest::newRow(diag::test::special_file_name(kind)) << int(kind);
}

void TestSettings::save_with_broken_config_does_nothing() {
  QFETCH(int, special);
  // The login needs a readable config, so the file is damaged after it.
  login(pub_);
  const QString path = dev_->paths().config_json;
  if (special < 0)
    dev_->write("configs/config.json", "{\"can_port\": ");
  else
    QVERIFY(diag::test::place_special_file(path, static_cast<SpecialFile>(special)));
  // Watches for the FIFO being opened, since opening one without a partner can block the GUI. In
  // the other cases the list of watched paths is empty and the count stays 0.
  const diag::test::FifoWatch watch(special == int(SpecialFile::Fifo) ? QStringList{path} : QStringList{});
  LogCapture log;
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  QVERIFY(!settings_->save_all_settings(pub_, dev_->paths()));
  // The damaged file is left as found and not replaced by a new one, unlike the case where the
  // file is missing.
  if (special < 0)
    QCOMPARE(config_bytes(), QByteArray("{\"can_port\": "));
  else
    QVERIFY(diag::test::special_file_in_place(path, static_cast<SpecialFile>(special)));
  QVERIFY(log.any_contains("[ERROR] Settings not saved: "));
  QCOMPARE(watch.opened(), 0);
  QVERIFY(app_payloads().isEmpty());
  QVERIFY(!busy_->overlay());
}

void TestSettings::failed_write_keeps_the_old_file_and_sends_nothing() {
  login(pub_);
  // The fourth tick gets the save past the minimum counts, so that it reaches the write.
  in_cell<QCheckBox>(form_->tblHome, 2, HOME_SHOW_COLUMN)->setChecked(true);
  const QByteArray before = config_bytes();
  // The file has to be well above the 64 bytes allowed below, or the write might succeed.
  QVERIFY(before.size() > 200);

  // Root ignores permissions, but not a file-size limit: every write past 64 bytes
  // fails with EFBIG, so the new file cannot be written.
  rlimit old{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it leaves the write to fail with an error
  // that the save can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Lowers the soft limit alone, so the process may raise it again afterwards.
  small.rlim_cur = 64;
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  LogCapture log;
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  // The result is kept and checked later: a failing check returns at once and would skip restoring
  // the limit and the signal handler.
  const bool saved = settings_->save_all_settings(pub_, dev_->paths());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  QVERIFY(!saved);
  QCOMPARE(config_bytes(), before);
  QVERIFY(app_payloads().isEmpty());
  QVERIFY(!busy_->overlay());
  QVERIFY(form_->page_6->isEnabled());
  QVERIFY(log.any_contains("[ERROR] Failed to write config.json: "));
  QVERIFY(!log.any_contains("[✅] All settings saved successfully."));
  QCOMPARE(boxes.seen.size(), size_t(1));
  QVERIFY(boxes.seen[0].text.startsWith("The settings could not be saved."));
  // Hidden files are listed as well, so a temporary file left behind by the failed write would
  // show up.
  const QStringList left = QDir(dev_->root() + "/configs").entryList(QDir::Files | QDir::Hidden);
  QCOMPARE(left, (QStringList{"config.json", "ecu_info.json", "version.json"}));
}

// ---------------------------------------------------------------- reload, start-up

void TestSettings::reload_syncs_by_name_and_rewrites_with_indent_4() {
  Json ecu = base_ecu_info();
  // Other order than the entries: Status by position, show by name.
  ecu["LIVE_PIDS"] = Json::parse(R"({"ECT": 1, "RPM": 0, "VSS": "1"})");
  dev_->write_json("configs/ecu_info.json", ecu);
  // Makes the rows first, because Reload updates the status of existing rows.
  settings_->load_live_settings(base_config());
  LogCapture log;
  settings_->onReload(pub_, dev_->paths(), refresh_info());
  QVERIFY(log.contains("Reload Called"));
  QVERIFY(log.contains("✅ Updated 'show' values saved."));
  // The values 1, 0, "1" are applied in file order to the rows RPM, VSS, ECT, whatever names they
  // carry.
  QCOMPARE(statuses_text(form_->tblLive), QStringLiteral("Available NA Available"));
  const Json after = *parse_json(config_bytes().toStdString());
  QCOMPARE(config_bytes(), QByteArray::fromStdString(to_file(after, 4)));
  // The file is matched by name instead: RPM is reported as 0, so its flag becomes 0 although its
  // row reads Available. VSS is reported as the text "1" and is written as the integer 1.
  QCOMPARE(to_wire(after["live_page"]["sensors"][0]["show"]), std::string("0"));
  QCOMPARE(to_wire(after["live_page"]["sensors"][1]["show"]), std::string("1"));
  QCOMPARE(to_wire(after["live_page"]["sensors"][2]["show"]), std::string("1"));
  QCOMPARE(form_->label->text(), QStringLiteral("A1"));  // the Information page was refilled
  // Reload works on the local files and sends no message.
  QVERIFY(pub_.messages.empty());
  // The overlay ends by itself.
  QVERIFY(overlay_shows("Reloading ... ("));
}

void TestSettings::sync_with_unusable_value_writes_nothing() {
  Json ecu = base_ecu_info();
  ecu["LIVE_PIDS"] = Json::parse(R"({"RPM": 1, "VSS": "yes", "ECT": 0})");
  dev_->write_json("configs/ecu_info.json", ecu);
  const QByteArray before = config_bytes();
  // One value without a number, "yes" for VSS, stops the whole sync, so the flags of RPM and ECT
  // are not changed on their own.
  QVERIFY(!update_show_values(dev_->paths().config_json, dev_->paths().ecu_info_json));
  QCOMPARE(config_bytes(), before);

  // A name the ECU does not list becomes 0; an unusable value of an unlisted name does not matter.
  ecu["LIVE_PIDS"] = Json::parse(R"({"RPM": 1.7, "XYZ": "bad"})");
  dev_->write_json("configs/ecu_info.json", ecu);
  QVERIFY(update_show_values(dev_->paths().config_json, dev_->paths().ecu_info_json));
  const Json after = *parse_json(config_bytes().toStdString());
  // The fraction 1.7 is written as 1. VSS and ECT are missing from the report and become 0.
  // Letters outside ASCII stay escaped, and the other members keep their order.
  QCOMPARE(to_wire(after["live_page"]["sensors"]),
           std::string(R"([{"name": "RPM", "fname": "Engine Speed", "unit": "rpm", "show": 1}, )"
                       R"({"name": "VSS", "fname": "Vehicle Speed", "unit": "km/h", "show": 0}, )"
                       R"({"name": "ECT", "fname": "Coolant Temp\u00e9rature", "unit": "\u00b0C", "show": 0}])"));
}

void TestSettings::bootup_fills_table_and_syncs() {
  settings_->onbootup(dev_->paths(), fill_info());
  QCOMPARE(form_->tblLive->rowCount(), 3);
  QCOMPARE(statuses_text(form_->tblLive), QStringLiteral("Available Available NA"));
  // The VSS switch is on although the file said 0 at first: the start-up shows the reported
  // availability, which the sync has also written to the file.
  QCOMPARE(toggles_text(form_->tblLive), QStringLiteral("on+ on+ off-"));
  QVERIFY(config_bytes().startsWith("{\n    \"can_port\""));
  // The page filler passed to the start-up runs as well; this is the version from version.json.
  QCOMPARE(form_->label_8->text(), QStringLiteral("1.2.3"));
}

// Members the front-end only carries over keep their exact text through the
// start-up rewrite and a save, numbers that a double cannot hold included
// (tests/data/carried_numbers: the file as found, after the start-up, after the save).
void TestSettings::carried_numbers_keep_their_text() {
  auto data = [](const char* name) {
    return test::test_data(QStringLiteral("carried_numbers/") + QLatin1String(name));
  };
  dev_->write("configs/config.json", data("config.json"));
  settings_->onbootup(dev_->paths(), fill_info());
  // The start-up rewrite is compared byte for byte, so a number that went through a double and
  // lost digits would show up here.
  QCOMPARE(config_bytes(), data("synced.json"));

  login(pub_);
  // A thirty-digit id reaches the table with its digits intact, so ids are not turned into a
  // machine number on the way.
  QCOMPARE(cell_text(form_->tblHome, 0, 0), QStringLiteral("123456789012345678901234567890"));
  in_cell<QCheckBox>(form_->tblHome, 2, HOME_SHOW_COLUMN)->setChecked(true);
  QVERIFY(settings_->save_all_settings(pub_, dev_->paths()));
  // The save starts from the file the start-up has rewritten, so this comparison covers both
  // rewrites in a row.
  QCOMPARE(config_bytes(), data("saved.json"));
}

void TestSettings::bootup_with_missing_or_broken_files_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("content");  // empty: removed
  QTest::addColumn<int>("live_rows");
  QTest::addColumn<QString>("log_part");
  QTest::newRow("config.json missing") << "config.json" << QByteArray() << 0 << "Start-up without config.json";
  QTest::newRow("config.json broken") << "config.json" << QByteArray("{ \"live_page\": [") << 0
                                      << "Start-up without config.json";
  // Without the ECU's report the three rows are still made from config.json, but nothing is known
  // about their status. Without config.json there are no rows at all.
  QTest::newRow("ecu_info.json missing") << "ecu_info.json" << QByteArray() << 3 << "Start-up without ecu_info.json";
  QTest::newRow("ecu_info.json broken") << "ecu_info.json" << QByteArray("nope") << 3
                                        << "Start-up without ecu_info.json";
}

void TestSettings::bootup_with_missing_or_broken_files() {
  QFETCH(QString, file);
  QFETCH(QByteArray, content);
  QFETCH(int, live_rows);
  QFETCH(QString, log_part);
  const QString rel = "configs/" + file;
  if (content.isEmpty())
    QFile::remove(dev_->root() + "/" + rel);
  else
    dev_->write(rel, content);
  // Read after the damage, so the comparison below asks whether the start-up touched the file it
  // found.
  const QByteArray config_before = config_bytes();
  LogCapture log;
  settings_->onbootup(dev_->paths(), fill_info());
  QVERIFY(log.any_contains(log_part));
  QCOMPARE(form_->tblLive->rowCount(), live_rows);
  if (live_rows) QCOMPARE(statuses_text(form_->tblLive), QStringLiteral("NA NA NA"));
  // Nothing is rewritten or created from half the information.
  QCOMPARE(config_bytes(), config_before);
  // Contents alone might not tell a missing file from an empty one, so existence is checked
  // separately: a removed config.json must not be created.
  QCOMPARE(QFile::exists(dev_->paths().config_json), !(file == "config.json" && content.isEmpty()));
  QCOMPARE(form_->label_8->text(), QStringLiteral("1.2.3"));  // the version still shows
}

// With the Settings page hidden, the start-up does its file work at once but makes
// the Live rows only when the table shows or is first read; what they show then
// is what an immediate load would have shown, status updates in between included.
void TestSettings::bootup_rows_made_when_first_needed_data() {
  QTest::addColumn<QString>("first_need");
  QTest::addColumn<QString>("statuses");
  QTest::addColumn<QString>("toggles");
  QTest::newRow("page shown") << "show"
                              << "Available Available NA"
                              << "on+ on+ off-";
  // Reload reports 0, 1, 1 before the rows exist. They have to show these values and not the 1, 1,
  // 0 from the start-up.
  QTest::newRow("Reload, then shown") << "reload"
                                      << "NA Available Available"
                                      << "off- on+ on+";
  // The login refresh reads the table while the page is still hidden, and this alone has to bring
  // the rows into being.
  QTest::newRow("login refresh") << "rload"
                                 << "Available Available NA"
                                 << "on+ on+ off-";
}

void TestSettings::bootup_rows_made_when_first_needed() {
  QFETCH(QString, first_need);
  QFETCH(QString, statuses);
  QFETCH(QString, toggles);
  // Hides the Settings page before the start-up, which is what makes it put the rows off.
  form_->stackedWidget->setCurrentWidget(form_->page_2);
  LogCapture log;
  settings_->onbootup(dev_->paths(), fill_info());
  QVERIFY(log.contains("✅ Updated 'show' values saved."));
  QVERIFY(config_bytes().startsWith("{\n    \"can_port\""));
  // The file is already synced at this point, yet the first row has no switch.
  QVERIFY(!form_->tblLive->cellWidget(0, LIVE_TOGGLE_COLUMN));

  if (first_need == "reload") {
    Json ecu = base_ecu_info();
    ecu["LIVE_PIDS"] = Json::parse(R"({"RPM": 0, "VSS": 1, "ECT": 1})");
    dev_->write_json("configs/ecu_info.json", ecu);
    settings_->onReload(pub_, dev_->paths(), refresh_info());
    // Reload on a hidden page only updates what is pending; it does not make the rows either.
    QVERIFY(!form_->tblLive->cellWidget(0, LIVE_TOGGLE_COLUMN));
    busy_->S_hide_loading(form_->page_6);  // its overlay disables the page, switches included
  }
  if (first_need == "rload")
    settings_->Rload_live_settings(*read_json_object(dev_->paths().config_json));
  else
    form_->stackedWidget->setCurrentWidget(form_->page_6);

  QTableWidget* t = form_->tblLive;
  QCOMPARE(headers(t), (QStringList{"Sr. No", "Parameter Name", "Status", "Live Page"}));
  QCOMPARE(t->rowCount(), 3);
  QCOMPARE(in_cell<QLabel>(t, 2, 1)->text(), QStringLiteral("Coolant Température"));
  // However the rows came about, status and switches must match the latest report, 1, 1, 0 from
  // the start-up or 0, 1, 1 after Reload.
  QCOMPARE(statuses_text(t), statuses);
  QCOMPARE(toggles_text(t), toggles);
  // Made once: showing the page again keeps the same widgets.
  QPointer<QWidget> holder = t->cellWidget(1, LIVE_TOGGLE_COLUMN);
  form_->stackedWidget->setCurrentWidget(form_->page_2);
  form_->stackedWidget->setCurrentWidget(form_->page_6);
  // Lets deferred work run, so a second making of the rows would have happened before the holder
  // is compared.
  QCoreApplication::processEvents();
  QCOMPARE(t->cellWidget(1, LIVE_TOGGLE_COLUMN), holder.data());
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
