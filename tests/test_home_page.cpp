// The Home page: tiles and labels, output keys, the run-long switch states, the
// output states command and the stop command on every load.
#include "pages/dynamic_sensor_loader.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/widget_helpers.h"
#include "widgets/toggle_button.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QtTest>

using diag::DynamicSensorLoader;
using diag::Json;
using diag::ToggleButton;
using namespace diag::test;

using diag::test::Finger;

namespace {

// Payloads are compared as whole strings, so the key order and the spaces after colons and commas
// are part of what the tests check.
const std::string STOP = R"({"TYP": 1, "CMD": 3})";

// show is a Json value rather than a flag, so an entry can carry a number, a boolean or a text.
Json sensor(const char* name, const Json& show) { return Json{{"name", name}, {"show", show}}; }

// The make is used twice, as the value of Engine_type and as the name of the section holding the
// sensors. Both must agree, or the loader finds no section and builds no tiles.
Json config_with(const Json& sensors, const char* make = "Jeep") {
  return Json{{"can_port", Json{{"Engine_type", make}}}, {make, Json{{"sensors", sensors}}}};
}

// dos is pasted unchanged between the braces of DO, so callers write the pairs exactly as they are
// sent. The four closing braces end DO, params, DATA and the message; an empty dos gives an empty
// DO object.
std::string states_command(const std::string& dos) {
  return R"({"TYP": 2, "CMD": 1, "DATA": {"method": "status", "params": {"msgid": "do_val", "DO": {)" + dos + "}}}}";
}

// One page with its own configuration folder, recorded publications and switch states. The loader
// is declared last, so it is destroyed before the page, publisher and states it was built with.
struct HomeFixture {
  // The configuration is written before the loader is built. Building it publishes nothing and
  // shows no tiles; each test calls load() itself and can count the messages from there.
  explicit HomeFixture(const Json& sensors) {
    set(sensors);
    page.resize(881, 600);
    page.show();
    home = std::make_unique<DynamicSensorLoader>(&page, dev.paths().config_json, pub, states);
  }
  // Only the file changes here; the page keeps its old tiles until the next load().
  void set(const Json& sensors) const { dev.write_json("configs/config.json", config_with(sensors)); }
  void load() { home->load_sensors(); }
  // Tiles are looked up afresh on every call because a load replaces them. A tile pointer kept
  // from before a load must not be used after it.
  QList<QFrame*> tiles() const { return page.findChildren<QFrame*>("sensorTile"); }
  QStringList labels() const {
    QStringList out;
    for (auto* t : tiles()) out << t->findChild<QLabel*>("sensorLabel")->text();
    return out;
  }
  // The index counts the shown tiles, not the configured entries. With A, B and C configured and B
  // hidden, toggle(1) is C, whose output is DO2. An index past the last tile is not allowed.
  ToggleButton* toggle(int tile) const { return tiles().at(tile)->findChild<ToggleButton*>(); }
  // No release is sent: the switch acts on the press alone, so one press is one full toggle.
  void tap(int tile) const { QTest::mousePress(toggle(tile), Qt::LeftButton); }
  TempDevice dev;
  QWidget page;
  RecordingPublisher pub;
  diag::SensorStates states;
  std::unique_ptr<DynamicSensorLoader> home;
};

}  // namespace

class HomePageTest : public QObject {
  Q_OBJECT
 private slots:
  void a_finger_flips_a_switch_on_the_press();
  void sensor_map_is_complete_and_unique();
  void title_case_and_keys_data();
  void title_case_and_keys();
  void hidden_entry_keeps_its_number_and_sends_zero();
  void tile_look_and_five_tiles_make_two_rows();
  void first_values_come_from_show_data();
  void first_values_come_from_show();
  void states_survive_reloads_and_loading_only_stops();
  void hidden_then_shown_entries();
  void same_name_twice_shares_one_state();
  void entries_without_a_usable_name();
  void bad_configs_give_no_tiles_but_still_stop_data();
  void bad_configs_give_no_tiles_but_still_stop();
  void failed_publication_changes_nothing();
};

// A set drops duplicates, so 56 entries in each set mean that no name and no key occurs twice. A
// repeated key would make two different sensors share one state, because states are stored by key.
void HomePageTest::sensor_map_is_complete_and_unique() {
  QCOMPARE(diag::SENSOR_MAP.size(), size_t(56));
  QSet<QString> names, keys;
  for (const auto& row : diag::SENSOR_MAP) {
    names.insert(row.name);
    keys.insert(row.key);
  }
  QCOMPARE(names.size(), 56);
  QCOMPARE(keys.size(), 56);
  // The first name and the last key pin both ends of the table.
  QCOMPARE(QString(diag::SENSOR_MAP.front().name), QString("Engine Load"));
  QCOMPARE(QString(diag::SENSOR_MAP.back().key), QString("REFTORQ"));
}

// Each row gives a configured name, the first line its tile must show and the key its state is
// stored under. The name also serves as the row's label in the test output.
void HomePageTest::title_case_and_keys_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("first_line");
  QTest::addColumn<QString>("key");
  auto row = [](const char* n, const char* l, const char* k) {
    QTest::newRow(n) << QString(n) << QString(l) << QString(k);
  };
  row("Engine Load", "Engine Load", "ENGLD");
  // The A of MassAir follows a letter and goes lower, while the F of FlowRate follows a space and
  // stays upper.
  row("MassAir FlowRate", "Massair Flowrate", "MSFLRT");
  row("FuelLevel", "Fuellevel", "FLLVL");
  row("Throttle PosB", "Throttle Posb", "THRPSB");
  row("Oxygen Sensor1", "Oxygen Sensor1", "O2S1");
  row("OxygenSensor7", "Oxygensensor7", "O2S7");
  row("FuelRail PressureDiesel", "Fuelrail Pressurediesel", "FRLDSL");
  // B follows the letter p and goes lower; S follows the digit 1 and stays upper, which gives
  // Tempb1S1.
  row("Catalyst TempB1S1", "Catalyst Tempb1S1", "CTB1S1");
  row("CatalystTempB1S2", "Catalysttempb1S2", "CTB1S2");
  row("AbsThrottle PosB", "Absthrottle Posb", "THRPSB2");
  row("TimeSinceCodesCleared", "Timesincecodescleared", "TCLR");
  row("StftBank1", "Stftbank1", "STFT1");
  // Not in the table: shown and keyed as written (matching is exact).
  row("Boost Pressure", "Boost Pressure", "Boost Pressure");
  // One space decides: OxygenSensor7 above is in the table and gets O2S7, while this spelling is
  // not and serves as its own key.
  row("Oxygen Sensor7", "Oxygen Sensor7", "Oxygen Sensor7");
  row("Catalyst TempB1S2", "Catalyst TempB1S2", "Catalyst TempB1S2");
  row("engine load", "engine load", "engine load");
  row("ENGINE RPM", "ENGINE RPM", "ENGINE RPM");
}

void HomePageTest::title_case_and_keys() {
  QFETCH(QString, name);
  QFETCH(QString, first_line);
  QFETCH(QString, key);
  HomeFixture f(Json::array({sensor(name.toUtf8().constData(), 1)}));
  f.load();
  QCOMPARE(f.labels(), QStringList({first_line + "\n(DO1)"}));
  // The second argument is the entry's zero-based position. It matters only for entries without a
  // usable name, whose key is built from it.
  QCOMPARE(QString::fromStdString(DynamicSensorLoader::output_key(f.home->sensors_config[0], 0)), key);
  // The state is filed under the short key, not under the name from the configuration.
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.count(key.toStdString()), size_t(1));
  // The rule on its own: a letter after a letter goes lower, any other letter upper.
  QCOMPARE(diag::title_case(QStringLiteral("aBC dEF1gh-iJ 2x")), QStringLiteral("Abc Def1Gh-Ij 2X"));
}

void HomePageTest::hidden_entry_keeps_its_number_and_sends_zero() {
  HomeFixture f(Json::array({sensor("A", 1), sensor("B", 0), sensor("C", 1)}));
  f.load();
  // C keeps number 3 although it is the second tile, since the number comes from the position in
  // the configuration.
  QCOMPARE(f.labels(), QStringList({"A\n(DO1)", "C\n(DO3)"}));
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({STOP}));
  // A hidden entry also gets a state at the first load, and that state is 0.
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("B"), 0);

  // The capture starts after the load, so the exact comparison below sees only the lines the tap
  // causes.
  LogCapture log;
  f.tap(1);  // C off
  // Labels count from 1 and the keys in the message from 0: the tile marked DO3 is sent as DO2. B
  // is hidden but still takes its place, with 0.
  const std::string sent = states_command(R"("DO0": 1, "DO1": 0, "DO2": 0)");
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({STOP, sent}));
  QCOMPARE(f.pub.messages.back().topic, std::string("dt/ui_to_app/cmd"));
  QCOMPARE(f.pub.messages.back().qos, 0);
  QVERIFY(!f.pub.messages.back().retain);
  QCOMPARE(log.lines(), QStringList({QString::fromStdString("[MQTT] Published: " + sent), "C toggled → 0"}));
  QVERIFY(!f.toggle(1)->_checked);
  // 3 is the off end of the glide. The end value is read because the circle itself may still be
  // moving right after the press.
  QCOMPARE(f.toggle(1)->animation->endValue().toInt(), 3);

  f.tap(0);  // A off
  f.tap(1);  // C on
  // Each tap sends all outputs, not just the changed one, so A's earlier change appears here
  // again.
  QCOMPARE(f.pub.payloads().back(), states_command(R"("DO0": 0, "DO1": 0, "DO2": 1)"));
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("C"), 1);
}

void HomePageTest::tile_look_and_five_tiles_make_two_rows() {
  HomeFixture f(
      Json::array({sensor("A", 1), sensor("B", 1), sensor("X", 0), sensor("C", 1), sensor("D", 1), sensor("E", 1)}));
  f.load();
  auto* grid = f.page.findChild<QGridLayout*>();
  QVERIFY(grid);
  QCOMPARE(grid->spacing(), 20);
  QCOMPARE(grid->contentsMargins(), QMargins(20, 20, 20, 20));
  QCOMPARE(grid->count(), 5);
  // Points are column first, then row: four tiles fill the first row and the fifth opens the
  // second. The hidden X leaves no gap in the grid.
  QCOMPARE(diag::test::grid_cells(grid), QList<QPoint>({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}));
  // E is the fifth tile but the sixth entry, so it is marked DO6.
  QCOMPARE(f.labels().last(), QString("E\n(DO6)"));

  QFrame* tile = f.tiles().first();
  QCOMPARE(tile->frameShape(), QFrame::StyledPanel);
  QCOMPARE(tile->minimumWidth(), 160);
  auto* label = tile->findChild<QLabel*>("sensorLabel");
  QCOMPARE(label->font().pointSize(), 10);
  QVERIFY(label->font().bold());
  QVERIFY(label->wordWrap());
  QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  QCOMPARE(f.toggle(0)->size(), QSize(50, 25));
  QVERIFY(f.page.findChild<QScrollArea*>()->widgetResizable());
  QCOMPARE(f.page.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

// Two separate rules are covered: whether show lets the tile appear, and whether it starts the
// switch on. The values 2 and "1" pass the first but not the second, so their tiles appear
// switched off.
void HomePageTest::first_values_come_from_show_data() {
  QTest::addColumn<QByteArray>("show");  // JSON text; empty: absent
  QTest::addColumn<bool>("tile");
  QTest::addColumn<int>("first");
  QTest::newRow("1") << QByteArray("1") << true << 1;
  QTest::newRow("true") << QByteArray("true") << true << 1;
  QTest::newRow("2") << QByteArray("2") << true << 0;
  QTest::newRow("text") << QByteArray("\"1\"") << true << 0;
  QTest::newRow("0") << QByteArray("0") << false << 0;
  QTest::newRow("false") << QByteArray("false") << false << 0;
  QTest::newRow("absent") << QByteArray() << false << 0;
}

void HomePageTest::first_values_come_from_show() {
  QFETCH(QByteArray, show);
  QFETCH(bool, tile);
  QFETCH(int, first);
  Json entry{{"name", "Speed"}};
  // The text is parsed as JSON so that each row keeps its exact type; an empty text leaves the key
  // out altogether.
  if (!show.isEmpty()) entry["show"] = diag::parse_json(show.toStdString()).value();
  HomeFixture f(Json::array({entry}));
  f.load();
  // SPD is the key for Speed. The state exists even in the rows where no tile is shown.
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("SPD"), first);
  QCOMPARE(f.tiles().size(), tile ? 1 : 0);
  // Without a tile there is no switch, and toggle(0) would read past the end of the list.
  if (!tile) return;
  ToggleButton* t = f.toggle(0);
  QCOMPARE(t->_checked, first == 1);
  // A switch that starts on glides from the off end to the on end of 50 x 25.
  QCOMPARE(t->animation->startValue().toInt(), 3);
  // The animation needs the event loop, so the position is polled for up to 2 seconds. It ends at
  // 28 for on and stays at 3 for off.
  QTRY_COMPARE_WITH_TIMEOUT(t->circle_position(), first ? 28 : 3, 2000);
}

void HomePageTest::states_survive_reloads_and_loading_only_stops() {
  HomeFixture f(Json::array({sensor("Engine Rpm", 1), sensor("Speed", 1)}));
  f.load();
  f.tap(0);
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("ENGRPM"), 0);
  // Clearing the record drops the first stop command and the tap's message, leaving only what the
  // two reloads send.
  f.pub.messages.clear();
  f.load();
  f.load();
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({STOP, STOP}));
  // Still two tiles after three loads: a load replaces the old tiles instead of adding to them.
  QCOMPARE(f.tiles().size(), 2);
  // The configuration still says show 1, but a state that already exists wins over it.
  QVERIFY(!f.toggle(0)->_checked);
  QVERIFY(f.toggle(1)->_checked);
  // The states are the run's, not the page object's: another page object given
  // them shows them too.
  RecordingPublisher other_pub;
  QWidget other_page;
  DynamicSensorLoader other(&other_page, f.dev.paths().config_json, other_pub, f.states);
  other.load_sensors();
  QVERIFY(!other_page.findChildren<ToggleButton*>().at(0)->_checked);
  // A change of engine type listing the same sensor shares its state.
  f.dev.write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Maruti"}}},
                                               {"Maruti", Json{{"sensors", Json::array({sensor("Engine Rpm", 1)})}}}});
  // The state is keyed by ENGRPM alone, without the engine type, so the switch turned off under
  // Jeep is off under Maruti too.
  f.load();
  QVERIFY(!f.toggle(0)->_checked);
}

void HomePageTest::hidden_then_shown_entries() {
  {  // hidden after it was on, a tap elsewhere forces it off: shown again, it starts off
    HomeFixture f(Json::array({sensor("A", 1), sensor("C", 1)}));
    f.load();
    f.set(Json::array({sensor("A", 0), sensor("C", 1)}));
    // Hiding A does not touch its stored state, which is still 1 until the next publication.
    f.load();
    QCOMPARE(f.labels(), QStringList({"C\n(DO2)"}));
    // C is now the only tile, so index 0 means C. Publishing writes 0 for the hidden A into the
    // stored states as well as into the message.
    f.tap(0);
    QCOMPARE(f.pub.payloads().back(), states_command(R"("DO0": 0, "DO1": 0)"));
    QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("A"), 0);
    f.set(Json::array({sensor("A", 1), sensor("C", 1)}));
    f.load();
    QVERIFY(!f.toggle(0)->_checked);
    QVERIFY(!f.toggle(1)->_checked);
  }
  {  // shown again before any tap: still on
    HomeFixture f(Json::array({sensor("A", 1), sensor("C", 1)}));
    f.load();
    f.set(Json::array({sensor("A", 0), sensor("C", 1)}));
    f.load();
    f.set(Json::array({sensor("A", 1), sensor("C", 1)}));
    f.load();
    // No tap came between hiding and showing, so nothing was published and A's state stayed at 1.
    QVERIFY(f.toggle(0)->_checked);
  }
  {  // hidden at the first load: its first value is 0, shown later it starts off
    HomeFixture f(Json::array({sensor("A", 0)}));
    f.load();
    f.set(Json::array({sensor("A", 1)}));
    f.load();
    // The first load stored 0 for the hidden A. The later show of 1 does not replace it, because
    // first values are taken only where no state exists yet.
    QVERIFY(!f.toggle(0)->_checked);
  }
}

void HomePageTest::same_name_twice_shares_one_state() {
  HomeFixture f(Json::array({sensor("Speed", 1), sensor("Speed", 1)}));
  f.load();
  QCOMPARE(f.labels(), QStringList({"Speed\n(DO1)", "Speed\n(DO2)"}));
  f.tap(0);
  // Both entries have the key SPD, so a single tap turns off both outputs in the message.
  QCOMPARE(f.pub.payloads().back(), states_command(R"("DO0": 0, "DO1": 0)"));
  QVERIFY(!f.toggle(0)->_checked);
  QVERIFY(f.toggle(1)->_checked);  // keeps its look until the next load
  f.load();
  QVERIFY(!f.toggle(1)->_checked);
}

void HomePageTest::entries_without_a_usable_name() {
  // No name, a non-text name and a non-object entry keep their output numbers;
  // each is keyed by its own output so they do not share a state.
  HomeFixture f(Json::array({Json{{"show", 1}}, Json{{"name", 7}, {"show", 1}}, Json(5), sensor("A", 1)}));
  f.load();
  // The bare 5 is the third entry: it gets no tile but uses up number 3, which is why A is DO4.
  QCOMPARE(f.labels(), QStringList({"UNKNOWN\n(DO1)", "UNKNOWN\n(DO2)", "A\n(DO4)"}));
  f.tap(0);
  QCOMPARE(f.pub.payloads().back(), states_command(R"("DO0": 0, "DO1": 1, "DO2": 0, "DO3": 1)"));
  // These keys count from 0, as in the message, so the tile marked DO1 is stored as DO0.
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("DO0"), 0);
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("DO1"), 1);
}

// The logged column separates two kinds of bad file. A file that cannot be read, or whose top
// level, can_port or section is not an object, is logged; a missing engine type or section, or
// sensors that are not a list, just gives an empty page.
void HomePageTest::bad_configs_give_no_tiles_but_still_stop_data() {
  QTest::addColumn<QByteArray>("config");  // "<missing>": no file
  QTest::addColumn<bool>("logged");
  QTest::newRow("missing") << QByteArray("<missing>") << true;
  QTest::newRow("not JSON") << QByteArray("{\"can_port\"") << true;
  QTest::newRow("a list") << QByteArray("[]") << true;
  QTest::newRow("can_port a list") << QByteArray(R"({"can_port": [], "Jeep": {"sensors": [{"name": "A", "show": 1}]}})")
                                   << true;
  QTest::newRow("section a list") << QByteArray(R"({"can_port": {"Engine_type": "Jeep"}, "Jeep": [1]})") << true;
  QTest::newRow("no engine type") << QByteArray(R"({"can_port": {}, "Jeep": {"sensors": [{"name": "A", "show": 1}]}})")
                                  << false;
  QTest::newRow("no section") << QByteArray(R"({"can_port": {"Engine_type": "Jeep"}})") << false;
  QTest::newRow("sensors an object")
      << QByteArray(R"({"can_port": {"Engine_type": "Jeep"}, "Jeep": {"sensors": {"name": "A"}}})") << false;
}

void HomePageTest::bad_configs_give_no_tiles_but_still_stop() {
  QFETCH(QByteArray, config);
  QFETCH(bool, logged);
  HomeFixture f(Json::array({sensor("A", 1)}));
  f.load();  // a previous page that must vanish
  QCOMPARE(f.tiles().size(), 1);
  // The stop command of the good load is dropped, so the one found below must come from the bad
  // load.
  f.pub.messages.clear();
  if (config == "<missing>")
    QFile::remove(f.dev.paths().config_json);
  else
    f.dev.write("configs/config.json", config);
  LogCapture log;
  f.load();
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({STOP}));
  QCOMPARE(f.tiles().size(), 0);
  QCOMPARE(log.any_contains("[DynamicSensorLoader] Failed to load config: "), logged);
  // Still usable: a publication now carries no outputs.
  f.home->publish_states();
  // The outputs of the previous good page must not linger: DO is sent as an empty object.
  QCOMPARE(f.pub.payloads().back(), states_command(""));
}

// The publisher reports failure for the stop command and for the tap. The tile is still built, and
// the switch and its state still change; nothing is rolled back.
void HomePageTest::failed_publication_changes_nothing() {
  HomeFixture f(Json::array({sensor("A", 1)}));
  f.pub.result = false;
  f.load();
  f.tap(0);
  QVERIFY(!f.toggle(0)->_checked);
  QCOMPARE(f.home->GLOBAL_SENSOR_STATES.at("A"), 0);
  QCOMPARE(f.tiles().size(), 1);
}

// The switch changes on the press, also when the press is a finger's: nothing
// holds it back, and the release (a few pixels away) changes nothing more.
void HomePageTest::a_finger_flips_a_switch_on_the_press() {
  HomeFixture f(Json::array({Json{{"name", "Engine Load"}, {"show", 1}}, Json{{"name", "Speed"}, {"show", 1}}}));
  f.load();
  // The window must be on screen before touch events are sent to it.
  QVERIFY(QTest::qWaitForWindowExposed(&f.page));
  f.pub.messages.clear();
  ToggleButton* sw = f.toggle(1);
  QVERIFY(sw->_checked);
  Finger::press(sw, QPoint(10, 12));
  QVERIFY(!sw->_checked);
  // The finger is still down here, so the message must have been sent by the press.
  QCOMPARE(f.pub.payloads(), std::vector<std::string>{states_command(R"("DO0": 1, "DO1": 0)")});
  QTest::qWait(100);
  // The release lands 5 pixels right of the press and 4 below it, still on the 50 x 25 switch.
  Finger::release(sw, QPoint(15, 16));
  QVERIFY(!sw->_checked);
  Finger::tap(sw);
  QVERIFY(sw->_checked);
  // Two messages for two presses: neither release published anything.
  QCOMPARE(f.pub.payloads().size(), size_t(2));
}

QTEST_MAIN(HomePageTest)
#include "test_home_page.moc"
