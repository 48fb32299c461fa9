// The Live page: which entries get tiles, the placeholders, how reports update the
// value labels, failures, and the two requests per build over a real broker.
#include "bus/messages.h"
#include "pages/dynamic_live.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/widget_helpers.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using diag::DynamicLivePage;
using diag::Json;
using namespace diag::test;

namespace {

// Tests compare this with published payloads character by character, so the key order and the
// spaces after colons and commas matter; an equivalent JSON text spelled differently would fail.
const std::string LIVE_REQUEST = R"({"TYP": 1, "CMD": 2})";

// The data goes in unchecked, which lets the malformed-data test wrap a list, a string, null or a
// number in the same envelope.
Json report(const Json& data) { return Json{{"TYP", 1}, {"CMD", 2}, {"DATA", data}}; }

// A page controller on a temporary config.json with the given live entries.
struct LiveFixture {
  // The config has to be on disk before the page object is created, because the constructor
  // already reads it. Passing write as false leaves the file out, so a test can supply a broken
  // one or none.
  explicit LiveFixture(const Json& entries, bool write = true) {
    if (write) dev.write_json("configs/config.json", Json{{"live_page", Json{{"sensors", entries}}}});
    page.resize(881, 600);
    page.show();
    live = std::make_unique<DynamicLivePage>(&page, pub, dev.paths().config_json);
    // With the pauses at zero, a build does not block the test; the broker test builds its own
    // page to check the default pauses.
    live->pause_ms = 0;
  }
  // Looked up by object name on every call, so the list reflects the latest build. Tests rely on
  // the tiles coming back in the order they were created, which is the config order.
  QList<QFrame*> tiles() const { return page.findChildren<QFrame*>("liveTile"); }
  QStringList names() const {
    QStringList out;
    for (auto* t : tiles()) out << t->findChild<QLabel*>("liveName")->text();
    return out;
  }
  // Returns a marker text for a parameter without a tile, so a comparison fails with a readable
  // message instead of following a null pointer.
  QString value(const std::string& name) const {
    QLabel* l = live->value_label(name);
    return l ? l->text() : QStringLiteral("<no tile>");
  }
  // Members are destroyed in reverse order: the page controller goes first, while the widget and
  // the publisher it was given still exist, and the temporary directory goes last.
  TempDevice dev;
  QWidget page;
  RecordingPublisher pub;
  std::unique_ptr<DynamicLivePage> live;
};

// The show value is a Json rather than an int, so tests can pass 2, true or the string "1" and
// check how each kind is treated.
Json entry(const char* name, const char* fname, const char* unit, const Json& show = 1) {
  return Json{{"name", name}, {"fname", fname}, {"unit", unit}, {"show", show}};
}

}  // namespace

// Qt Test runs the private slots one by one and feeds a slot from the one with the same name plus
// _data. Tests share no state, since each builds its own fixture, so one can be added or moved
// without affecting the rest.
class LivePageTest : public QObject {
  Q_OBJECT
 private slots:
  void constructor_reads_but_builds_and_sends_nothing();
  void shown_and_hidden_entries();
  void missing_fields_take_their_defaults();
  void five_tiles_fill_a_row_and_start_the_next();
  void report_values_are_shown_as_text_data();
  void report_values_are_shown_as_text();
  void report_without_a_parameter_returns_it_to_placeholder();
  void duplicate_names_update_only_the_later_tile();
  void reports_update_tiles_while_another_page_shows();
  void other_messages_and_malformed_data();
  void rebuild_restores_placeholders_and_drops_old_tiles();
  void bad_config_gives_no_tiles_and_still_both_requests_data();
  void bad_config_gives_no_tiles_and_still_both_requests();
  void a_report_does_not_relayout_the_tiles();
  void name_and_value_share_the_tile_height();
  void a_finger_scrolls_to_the_last_tile_and_taps_it();
  void a_tap_is_a_release_within_twelve_pixels_data();
  void a_tap_is_a_release_within_twelve_pixels();
  void a_flick_glides_and_a_tap_only_stops_it();
  void two_requests_per_build_over_a_real_broker();
  void simulator_streams_supported_parameters_until_stopped();
};

void LivePageTest::constructor_reads_but_builds_and_sends_nothing() {
  LiveFixture f(Json::array({entry("RPM", "Engine Speed", "rpm")}));
  // The sensors are loaded at construction, while the publisher, the tiles and the label map stay
  // untouched until load_live_sensors runs.
  QCOMPARE(f.live->sensors.size(), size_t(1));
  QVERIFY(f.pub.messages.empty());
  QVERIFY(f.tiles().isEmpty());
  QVERIFY(f.live->param_labels.empty());
  QCOMPARE(f.live->font_label.pointSize(), 12);
  QVERIFY(f.live->font_label.bold());
}

void LivePageTest::shown_and_hidden_entries() {
  // Of these seven entries only the number 1 and the boolean true give a tile. A 2, a 0, false,
  // the string "1" and a missing show field all hide the entry, so the test is not one for general
  // truthiness.
  LiveFixture f(Json::array({
      entry("A", "Shown one", "u"),
      entry("B", "Show two", "u", 2),
      Json{{"name", "C"}, {"fname", "No show"}},
      entry("D", "Shown true", "u", true),
      entry("E", "Zero", "u", 0),
      entry("F", "Text one", "u", "1"),
      entry("G", "False", "u", false),
  }));
  // Capturing starts after the fixture is built, so the count of log lines below covers the build
  // alone.
  LogCapture log;
  f.live->load_live_sensors();
  QCOMPARE(f.names(), QStringList({"Shown one", "Shown true"}));
  // A placeholder is two dashes, a space and the unit, the same shape as a real value such as "850
  // rpm".
  QCOMPARE(f.value("A"), QString("-- u"));
  QCOMPARE(f.value("D"), QString("-- u"));
  QCOMPARE(f.live->param_labels.size(), size_t(2));
  // Both requests, on the command topic, QoS 0, not retained.
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({LIVE_REQUEST, LIVE_REQUEST}));
  for (const auto& m : f.pub.messages) {
    QCOMPARE(m.topic, std::string("dt/ui_to_app/cmd"));
    QCOMPARE(m.qos, 0);
    QVERIFY(!m.retain);
  }
  QCOMPARE(log.lines().count("[DynamicLivePage] Sent live data request"), 2);

  // Tile look: frame, minimum size, fonts and colours.
  QFrame* tile = f.tiles().first();
  QCOMPARE(tile->frameShape(), QFrame::StyledPanel);
  QCOMPARE(tile->minimumSize(), QSize(150, 100));
  // The style sheet sits on the tiles' parent and picks them out by object name, so renaming
  // liveTile would lose the look as well as break the lookups here.
  const QString tile_sheet = tile->parentWidget()->styleSheet();
  QVERIFY(tile_sheet.contains("QFrame#liveTile") && tile_sheet.contains("border-radius: 12px"));
  auto* name = tile->findChild<QLabel*>("liveName");
  auto* value = tile->findChild<QLabel*>("liveValue");
  QVERIFY(name->wordWrap());
  QCOMPARE(name->alignment(), Qt::AlignCenter);
  QVERIFY(name->font().bold());
  QCOMPARE(name->font().pointSize(), 12);
  // The value font is sized in pixels and the name font in points. QFont reports -1 for the unit
  // that was not used, so these two checks cannot be swapped.
  QCOMPARE(value->font().pixelSize(), 18);
  QVERIFY(value->font().bold());
  QCOMPARE(value->alignment(), Qt::AlignCenter);
  QCOMPARE(name->palette().color(QPalette::WindowText), QColor(Qt::blue));
  QCOMPARE(value->palette().color(QPalette::WindowText), QColor(Qt::black));

  auto* scroll = f.page.findChild<QScrollArea*>();
  QVERIFY(scroll);
  QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
  QVERIFY(scroll->widgetResizable());
  QCOMPARE(f.page.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

void LivePageTest::missing_fields_take_their_defaults() {
  // The first entry has nothing but show: its parameter key and its heading both become UNKNOWN.
  // The unit defaults to empty, and the space before it stays, hence "-- " and "7 " with a
  // trailing blank.
  LiveFixture f(Json::array({Json{{"show", 1}}, Json{{"name", "V"}, {"fname", "Volt"}, {"show", 1}}}));
  f.live->load_live_sensors();
  QCOMPARE(f.names(), QStringList({"UNKNOWN", "Volt"}));
  QCOMPARE(f.value("UNKNOWN"), QString("-- "));
  QCOMPARE(f.value("V"), QString("-- "));
  f.live->on_mqtt_response(report(Json{{"UNKNOWN", 7}, {"V", 14.1}}));
  QCOMPARE(f.value("UNKNOWN"), QString("7 "));
  QCOMPARE(f.value("V"), QString("14.1 "));
}

void LivePageTest::five_tiles_fill_a_row_and_start_the_next() {
  Json entries = Json::array();
  // The temporary string behind c_str lives until the end of the full expression, by which time
  // entry has copied the text into the Json.
  for (int i = 0; i < 5; ++i) entries.push_back(entry(("P" + std::to_string(i)).c_str(), "n", "u"));
  LiveFixture f(entries);
  f.live->load_live_sensors();
  auto* grid = f.page.findChild<QGridLayout*>();
  QVERIFY(grid);
  QCOMPARE(grid->spacing(), 20);
  QCOMPARE(grid->contentsMargins(), QMargins(20, 20, 20, 20));
  QCOMPARE(grid->count(), 5);
  // The points are column first, then row. With four columns the fifth tile, index 4, lands in
  // column 4 % 4 = 0 of row 4 / 4 = 1, written {0, 1}.
  QCOMPARE(diag::test::grid_cells(grid), QList<QPoint>({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}));
}

// Values are given as raw JSON text and parsed in the test, so the number type comes from the
// parser just as in a received message: 14.0 stays a fraction and must not turn into 14.
void LivePageTest::report_values_are_shown_as_text_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QString>("shown");
  QTest::newRow("integer") << QByteArray("850") << "850 rpm";
  QTest::newRow("negative integer") << QByteArray("-40") << "-40 rpm";
  QTest::newRow("whole-valued fraction keeps .0") << QByteArray("14.0") << "14.0 rpm";
  QTest::newRow("shortest fraction") << QByteArray("0.1") << "0.1 rpm";
  QTest::newRow("fraction") << QByteArray("12.345") << "12.345 rpm";
  // A string loses its quotes but keeps its own blanks. The trailing one is followed by the
  // separator, which gives two spaces before rpm.
  QTest::newRow("string unchanged") << QByteArray(R"("  idle 1.50 ")") << "  idle 1.50  rpm";
  QTest::newRow("true") << QByteArray("true") << "true rpm";
  QTest::newRow("false") << QByteArray("false") << "false rpm";
  // A parameter that is present but null shows as empty text plus the unit, which differs from the
  // dashes of an absent parameter.
  QTest::newRow("null") << QByteArray("null") << " rpm";
  // Lists and objects are written with a space after commas and colons, though the input has none,
  // and strings inside them keep their quotes.
  QTest::newRow("list") << QByteArray("[1,2.5,\"x\"]") << R"([1, 2.5, "x"] rpm)";
  QTest::newRow("object") << QByteArray(R"({"a":1})") << R"({"a": 1} rpm)";
}

void LivePageTest::report_values_are_shown_as_text() {
  QFETCH(QByteArray, value);
  QFETCH(QString, shown);
  LiveFixture f(Json::array({entry("RPM", "Engine Speed", "rpm")}));
  f.live->load_live_sensors();
  LogCapture log;
  f.live->on_mqtt_response(report(Json{{"RPM", diag::parse_json(value.toStdString()).value()}}));
  QCOMPARE(f.value("RPM"), shown);
  QVERIFY(log.contains("[DynamicLivePage] Live data updated from broker"));
}

void LivePageTest::report_without_a_parameter_returns_it_to_placeholder() {
  LiveFixture f(Json::array({entry("RPM", "Engine Speed", "rpm"), entry("ECT", "Coolant", "°C")}));
  f.live->load_live_sensors();
  // UNSHOWN has no tile; such a key is passed over and does not stop the others from updating.
  f.live->on_mqtt_response(report(Json{{"RPM", 850}, {"ECT", 88}, {"UNSHOWN", 1}}));
  QCOMPARE(f.value("RPM"), QString("850 rpm"));
  QCOMPARE(f.value("ECT"), QString("88 °C"));
  // A report is a full snapshot, not a set of changes: a shown parameter that it leaves out loses
  // its old value rather than keeping a stale one.
  f.live->on_mqtt_response(report(Json{{"ECT", 89}}));
  QCOMPARE(f.value("RPM"), QString("-- rpm"));
  QCOMPARE(f.value("ECT"), QString("89 °C"));
  // No DATA at all: every tile back to its placeholder.
  f.live->on_mqtt_response(Json{{"TYP", 1}, {"CMD", 2}});
  QCOMPARE(f.value("ECT"), QString("-- °C"));
}

void LivePageTest::duplicate_names_update_only_the_later_tile() {
  LiveFixture f(Json::array({entry("RPM", "First", "rpm"), entry("RPM", "Second", "1/min")}));
  f.live->load_live_sensors();
  QCOMPARE(f.names(), QStringList({"First", "Second"}));
  f.live->on_mqtt_response(report(Json{{"RPM", 900}}));
  QStringList values;
  // The texts are read through the tiles because value_label finds a single label per name, here
  // the later one, and would not reveal that the first tile still shows its placeholder.
  for (auto* t : f.tiles()) values << t->findChild<QLabel*>("liveValue")->text();
  QCOMPARE(values, QStringList({"-- rpm", "900 1/min"}));
}

void LivePageTest::reports_update_tiles_while_another_page_shows() {
  TempDevice dev;
  dev.write_json("configs/config.json",
                 Json{{"live_page", Json{{"sensors", Json::array({entry("RPM", "n", "rpm")})}}}});
  // The stack owns both pages, and the controller is declared after it, so the controller is gone
  // before its page widget is deleted.
  QStackedWidget stack;
  auto* live_page = new QWidget;
  auto* home_page = new QWidget;
  stack.addWidget(live_page);
  stack.addWidget(home_page);
  stack.show();
  RecordingPublisher pub;
  DynamicLivePage live(live_page, pub, dev.paths().config_json);
  live.pause_ms = 0;
  live.load_live_sensors();
  // Switching pages hides the live page but leaves its labels in place, so a report that arrives
  // now must already be visible when the user returns.
  stack.setCurrentWidget(home_page);
  QVERIFY(!live_page->isVisible());
  live.on_mqtt_response(report(Json{{"RPM", 812}}));
  QCOMPARE(live.value_label("RPM")->text(), QString("812 rpm"));
}

void LivePageTest::other_messages_and_malformed_data() {
  LiveFixture f(Json::array({entry("RPM", "n", "rpm")}));
  f.live->load_live_sensors();
  f.live->on_mqtt_response(report(Json{{"RPM", 850}}));
  LogCapture log;
  // Not a live data report: ignored without a word.
  f.live->on_mqtt_response(Json{{"TYP", 1}, {"CMD", 1}, {"DATA", Json{{"RPM", 1}}}});
  f.live->on_mqtt_response(Json{{"TYP", 2}, {"CMD", 2}, {"DATA", Json{{"RPM", 1}}}});
  f.live->on_mqtt_response(Json{{"CMD", 2}, {"DATA", Json{{"RPM", 1}}}});
  f.live->on_mqtt_response(Json::array({1, 2}));
  QCOMPARE(f.value("RPM"), QString("850 rpm"));
  QVERIFY(log.lines().isEmpty());
  // DATA of the wrong kind: one failure line, the tiles keep their text.
  for (const Json& bad : {Json::array({1}), Json("RPM"), Json(), Json(5)}) {
    log.clear();
    f.live->on_mqtt_response(report(bad));
    QCOMPARE(f.value("RPM"), QString("850 rpm"));
    // Matched by its beginning, since the reason for the failure follows the colon.
    QVERIFY(log.any_contains("[DynamicLivePage] Failed to process live data: "));
    QVERIFY(!log.contains("[DynamicLivePage] Live data updated from broker"));
  }
}

void LivePageTest::rebuild_restores_placeholders_and_drops_old_tiles() {
  LiveFixture f(Json::array({entry("RPM", "n", "rpm"), entry("SPD", "s", "km/h")}));
  f.live->load_live_sensors();
  // A QPointer turns null when the label is deleted, so the old label can be examined after the
  // rebuild without following a dangling pointer.
  QPointer<QLabel> old_label = f.live->value_label("RPM");
  f.live->on_mqtt_response(report(Json{{"RPM", 850}}));
  // The configuration changes between builds: read again at every build.
  f.dev.write_json("configs/config.json",
                   Json{{"live_page",
                         Json{{"sensors", Json::array({entry("RPM", "n", "rpm"), entry("SPD", "s", "km/h", 0)})}}}});
  f.live->load_live_sensors();
  QCOMPARE(f.tiles().size(), 1);
  QCOMPARE(f.value("RPM"), QString("-- rpm"));
  // Accepts any way of retiring the old label: deleted at once, detached from its parent, or in a
  // window that no longer shows. Deletion may be deferred, so requiring null would be too strict.
  QVERIFY(old_label.isNull() || old_label->parent() == nullptr || !old_label->window()->isVisible());
  QCOMPARE(f.value("SPD"), QString("<no tile>"));
  // Two builds with two requests each make four messages.
  QCOMPARE(f.pub.messages.size(), size_t(4));
}

void LivePageTest::bad_config_gives_no_tiles_and_still_both_requests_data() {
  QTest::addColumn<QByteArray>("config");  // "<missing>": no file
  // True where the config cannot be read or a container has the wrong type. An absent key is a
  // valid empty configuration and is not logged as a failure.
  QTest::addColumn<bool>("logged");
  QTest::newRow("missing file") << QByteArray("<missing>") << true;
  QTest::newRow("not JSON") << QByteArray("{\"live_page\": ") << true;
  QTest::newRow("top level a list") << QByteArray("[1]") << true;
  QTest::newRow("live_page a list") << QByteArray(R"({"live_page": [1]})") << true;
  QTest::newRow("sensors an object") << QByteArray(R"({"live_page": {"sensors": {"name": "RPM"}}})") << true;
  QTest::newRow("no live_page") << QByteArray(R"({"can_port": {}})") << false;
  QTest::newRow("no sensors") << QByteArray(R"({"live_page": {}})") << false;
  // The four entries that are not objects are skipped one by one, so the good RPM entry after them
  // still gets its tile.
  QTest::newRow("entries not objects")
      << QByteArray(R"({"live_page": {"sensors": [1, "x", null, [], {"name": "RPM", "show": 1}]}})") << false;
}

void LivePageTest::bad_config_gives_no_tiles_and_still_both_requests() {
  QFETCH(QByteArray, config);
  QFETCH(bool, logged);
  LogCapture log;
  // Built without a config, so the constructor meets a missing file in all rows; the log is
  // cleared afterwards so that only the build's own messages are judged.
  LiveFixture f(Json(), false);
  if (config != "<missing>") f.dev.write("configs/config.json", config);
  log.clear();
  f.live->load_live_sensors();
  QCOMPARE(f.pub.payloads(), std::vector<std::string>({LIVE_REQUEST, LIVE_REQUEST}));
  QCOMPARE(log.any_contains("[DynamicLivePage] Failed to load config.json: "), logged);
  // The expected tile count hangs on the row's tag, so renaming that row means changing this text
  // as well.
  const bool one_good_entry = QByteArray(QTest::currentDataTag()) == "entries not objects";
  QCOMPARE(f.tiles().size(), one_good_entry ? 1 : 0);
  // The page stays usable.
  f.live->on_mqtt_response(report(Json{{"RPM", 1}}));
  QVERIFY(log.contains("[DynamicLivePage] Live data updated from broker"));
}

void LivePageTest::a_report_does_not_relayout_the_tiles() {
  LiveFixture f(Json::array({entry("RPM", "Engine Speed", "rpm"), entry("ECT", "Coolant", "°C")}));
  f.live->load_live_sensors();
  pump(50);
  // Counts layout requests and returns false, so the events still reach their widgets and the
  // layout works as usual. No Q_OBJECT is needed, because only a virtual function is overridden.
  struct Counter : QObject {
    int layout_requests = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++layout_requests;
      return false;
    }
  } counter;
  const auto tiles = f.tiles();
  for (auto* t : tiles) t->installEventFilter(&counter);
  // The scroll area's content widget is watched too, because a change in a tile's size hint can
  // travel up to the grid that holds the tiles.
  f.page.findChild<QScrollArea*>()->widget()->installEventFilter(&counter);
  // The build's own layout requests may still be on their way (a slow machine,
  // an emulator): counting starts once a pass over the posted events brings none.
  for (int pass = 0; pass < 20; ++pass) {
    counter.layout_requests = 0;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (counter.layout_requests == 0) break;
  }
  // Fails if all twenty passes still brought requests, since the count below would then mean
  // nothing.
  QCOMPARE(counter.layout_requests, 0);
  QList<QRect> before;
  for (auto* t : tiles) before << t->geometry();
  const QRect value_before = f.live->value_label("RPM")->geometry();
  // First a text far wider than the placeholder, then a short one, so that neither growing nor
  // shrinking may trigger a layout.
  f.live->on_mqtt_response(report(Json{{"RPM", "a much longer value than before"}, {"ECT", 9}}));
  f.live->on_mqtt_response(report(Json{{"RPM", 1}}));
  // Layout requests are posted, not sent at once, so the event loop has to run before a count of
  // zero proves anything.
  pump(50);
  QCOMPARE(counter.layout_requests, 0);
  QList<QRect> after;
  for (auto* t : tiles) after << t->geometry();
  QCOMPARE(after, before);
  QCOMPARE(f.live->value_label("RPM")->geometry(), value_before);
  // The label spans its tile's width, so centring works as for a laid-out label.
  QVERIFY(value_before.width() > 100);
}

void LivePageTest::name_and_value_share_the_tile_height() {
  // Two rows of tiles, as the page usually shows them.
  Json entries = Json::array();
  // Eight tiles at four per row make two rows. In a page 600 px high, with margins of 20 and a gap
  // of 20, a row gets about (600 - 40 - 20) / 2 = 270 px.
  for (int i = 0; i < 8; ++i) entries.push_back(entry(("P" + std::to_string(i)).c_str(), "Engine Speed", "rpm"));
  LiveFixture f(entries);
  f.live->load_live_sensors();
  pump(50);
  f.live->on_mqtt_response(report(Json{{"P0", 850}}));
  QFrame* tile = f.tiles().first();
  const int h = tile->height();
  QVERIFY2(h > 200, qPrintable(QString::number(h)));
  // Where each text is drawn: centred in its label, here in tile coordinates.
  auto text_rect = [tile](QLabel* label) {
    const QRect box(label->mapTo(tile, QPoint(0, 0)), label->size());
    const QSize text = label->fontMetrics().size(0, label->text());
    return QRect(QPoint(box.center().x() - text.width() / 2, box.center().y() - text.height() / 2), text);
  };
  const QRect name = text_rect(tile->findChild<QLabel*>("liveName"));
  const QRect value = text_rect(f.live->value_label("P0"));
  // Each text sits at the middle of its half of the tile, well clear of the border.
  const int tolerance = h / 10;
  QVERIFY2(qAbs(name.center().y() - h / 4) <= tolerance,
           qPrintable(QStringLiteral("name at %1 of %2").arg(name.center().y()).arg(h)));
  QVERIFY2(qAbs(value.center().y() - 3 * h / 4) <= tolerance,
           qPrintable(QStringLiteral("value at %1 of %2").arg(value.center().y()).arg(h)));
  QVERIFY(value.bottom() < h - h / 8);
  QVERIFY(name.top() > h / 8);
  QVERIFY(name.bottom() < value.top());
  QVERIFY(qAbs(name.center().x() - tile->width() / 2) <= 1);
  QVERIFY(qAbs(value.center().x() - tile->width() / 2) <= 1);
}

namespace {

// 32 shown parameters on the page in a window of the device's size: eight rows.
struct ScrolledLive {
  // Waits until the window is exposed and pending events have run, because tile positions and the
  // scroll range are settled only after the layout. The default of 32 entries makes 32 / 4 = 8
  // rows, enough to scroll.
  explicit ScrolledLive(int count = 32) : f(entries(count)) {
    f.live->load_live_sensors();
    QVERIFY(QTest::qWaitForWindowExposed(&f.page));
    pump(20);
    scroll = f.page.findChild<QScrollArea*>();
    viewport = scroll->viewport();
    bar = scroll->verticalScrollBar();
  }
  static Json entries(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
      const std::string n = "P" + std::to_string(i);
      list.push_back(entry(n.c_str(), n.c_str(), "u"));
    }
    return list;
  }
  // Gives viewport coordinates at the current scroll offset, so the result is out of date once the
  // page has moved and must be fetched again before a tap.
  QPoint centre_of(int tile) const {
    QFrame* t = f.tiles().at(tile);
    return t->mapTo(viewport, t->rect().center());
  }
  LiveFixture f;
  QScrollArea* scroll = nullptr;
  QWidget* viewport = nullptr;
  QScrollBar* bar = nullptr;
};

}  // namespace

// A drag over the tiles or the gaps scrolls (and opens nothing) until the last
// row shows; a wobbly tap on a scrolled tile is a tap on that tile.
void LivePageTest::a_finger_scrolls_to_the_last_tile_and_taps_it() {
  ScrolledLive s;
  QSignalSpy taps(s.f.live.get(), &DynamicLivePage::tile_tapped);
  QVERIFY(s.bar->maximum() > 0);
  const QScrollerProperties props = QScroller::scroller(s.viewport)->scrollerProperties();
  // The scroller measures this distance in metres: 12 px divided by the dots per inch gives
  // inches, times 0.0254 gives metres. At 96 dpi that is 0.125 inch, or 0.003175 m.
  QCOMPARE(props.scrollMetric(QScrollerProperties::DragStartDistance).toReal(),
           12 / s.viewport->screen()->physicalDotsPerInch() * 0.0254);
  // No delay before a press is passed on, and with a click-through velocity of zero a press on a
  // moving page is not passed on as a click.
  QCOMPARE(props.scrollMetric(QScrollerProperties::MousePressEventDelay).toReal(), 0.0);
  QCOMPARE(props.scrollMetric(QScrollerProperties::MaximumClickThroughVelocity).toReal(), 0.0);
  QCOMPARE(props.scrollMetric(QScrollerProperties::DecelerationFactor).toReal(), 0.05);

  // Ends as soon as the bar reaches its maximum; the limit of ten drags keeps a page that does not
  // scroll from looping forever.
  for (int k = 0; k < 10 && s.bar->value() < s.bar->maximum(); ++k) {
    // Alternately from a tile and from the gap between two columns.
    const int x = k % 2 ? s.centre_of(1).x() : (s.centre_of(1).x() + s.centre_of(2).x()) / 2;
    Finger::drag(s.viewport, QPoint(x, s.viewport->height() - 40), QPoint(x, 40));
    // The page may glide on after the release, so the bar must come to rest before the loop reads
    // its value again.
    QVERIFY(wait_until_scroller_rests(s.viewport));
  }
  QCOMPARE(s.bar->value(), s.bar->maximum());
  QCOMPARE(taps.size(), 0);
  QFrame* last = s.f.tiles().at(31);
  QVERIFY(s.viewport->rect().contains(QRect(last->mapTo(s.viewport, QPoint()), last->size())));
  // A wobble of 8 px stays under the 12 px limit, and the centre is computed after scrolling, so
  // the signal must carry index 31, the last of 32 tiles.
  Finger::tap(s.viewport, s.centre_of(31), Tap{8, 200});
  QCOMPARE(taps.size(), 1);
  QCOMPARE(taps[0][0].toInt(), 31);
}

void LivePageTest::a_tap_is_a_release_within_twelve_pixels_data() {
  QTest::addColumn<int>("tiles");
  QTest::addColumn<int>("wobble");
  QTest::addColumn<bool>("tap");
  // The wobble goes 0.6 of it across and 0.8 down. On a page that scrolls the
  // scroller decides first, and it adds the two (8 px: 5 + 6 = 11 < 12).
  QTest::newRow("3 px, page scrolls") << 32 << 3 << true;
  QTest::newRow("8 px, page scrolls") << 32 << 8 << true;
  // 0.6 and 0.8 of 14 px round to 8 and 11, a sum of 19, so the scroller takes it as a drag.
  QTest::newRow("14 px, page scrolls") << 32 << 14 << false;
  // On a page that fits, the scroller never takes the finger: 7 across and 9
  // down is 11.4 px in a straight line.
  QTest::newRow("11 px, page fits") << 4 << 11 << true;
  // Here 8 across and 11 down make about 13.6 px in a straight line, beyond the limit of 12.
  QTest::newRow("14 px, page fits") << 4 << 14 << false;
}

void LivePageTest::a_tap_is_a_release_within_twelve_pixels() {
  QFETCH(int, tiles);
  QFETCH(int, wobble);
  QFETCH(bool, tap);
  ScrolledLive s(tiles);
  QSignalSpy taps(s.f.live.get(), &DynamicLivePage::tile_tapped);
  // Tile 2 exists both with 4 and with 32 entries and lies in the top row, so the same target
  // serves all rows of the table.
  Finger::tap(s.viewport, s.centre_of(2), Tap{wobble, 150});
  QVERIFY(wait_until_scroller_rests(s.viewport));
  QCOMPARE(taps.size(), tap ? 1 : 0);
}

void LivePageTest::a_flick_glides_and_a_tap_only_stops_it() {
  ScrolledLive s;
  QSignalSpy taps(s.f.live.get(), &DynamicLivePage::tile_tapped);
  // The finger moves up by 200 px, which moves the page towards its end, so the bar's value grows.
  Finger::flick(s.viewport, QPoint(300, 420), QPoint(300, 220));
  const int at_release = s.bar->value();
  QTest::qWait(60);
  // Still scrolling 60 ms after the release means that the page glides by itself, rather than just
  // having followed the finger.
  QCOMPARE(QScroller::scroller(s.viewport)->state(), QScroller::Scrolling);
  QTRY_VERIFY(s.bar->value() > at_release);
  QCOMPARE(taps.size(), 0);
  // A tap on the gliding tiles stops them and opens nothing.
  Finger::tap(s.viewport, s.centre_of(0) + QPoint(0, 0), Tap{3, 80});
  QVERIFY(wait_until_scroller_rests(s.viewport, 1000));
  const int stopped = s.bar->value();
  // An unchanged bar after a further 150 ms shows that the page has really stopped and is not just
  // slow.
  QTest::qWait(150);
  QCOMPARE(s.bar->value(), stopped);
  QCOMPARE(taps.size(), 0);
}

void LivePageTest::two_requests_per_build_over_a_real_broker() {
  TestBroker broker;
  QVERIFY(broker.start());
  // The sender subscribes to nothing and only publishes; the service plays the receiving side.
  // Both must be connected before the build, since a QoS 0 message that is not retained is lost to
  // a late subscriber.
  BusProbe sender(broker.port(), {});
  BusProbe service(broker.port(), {"dt/ui_to_app/cmd"});
  QVERIFY(sender.wait_connected());
  QVERIFY(service.wait_connected());
  diag::test::ProbePublisher pub(sender);

  TempDevice dev;
  dev.write_json("configs/config.json",
                 Json{{"live_page", Json{{"sensors", Json::array({entry("RPM", "a", "rpm"), entry("SPD", "b", "km/h"),
                                                                  entry("ECT", "c", "°C")})}}}});
  QWidget page;
  DynamicLivePage live(&page, pub, dev.paths().config_json);  // default 0.1 s pauses
  QElapsedTimer clock;
  clock.start();
  live.load_live_sensors();
  // Two blocking pauses of 0.1 s each.
  QVERIFY(clock.elapsed() >= 200);
  QCOMPARE(page.findChildren<QFrame*>("liveTile").size(), 3);
  QVERIFY(service.wait_for_count(2));
  // Leaves time for a surplus request to arrive, so the comparison below proves exactly two and
  // not just at least two.
  pump(200);
  QCOMPARE(service.payloads("dt/ui_to_app/cmd"), std::vector<std::string>({LIVE_REQUEST, LIVE_REQUEST}));
}

namespace {
// Parses everything received so far again on each call, so callers can poll it while the list
// grows. Texts that do not parse and messages of other kinds are left out.
std::vector<Json> live_reports(const BusProbe& probe) {
  std::vector<Json> out;
  for (const auto& p : probe.payloads("dt/app_to_ui/resp")) {
    auto j = diag::parse_json(p);
    if (j && diag::msg::is_live_data_report(*j)) out.push_back(*j);
  }
  return out;
}
}  // namespace

void LivePageTest::simulator_streams_supported_parameters_until_stopped() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  // The two files differ on purpose: the page config lists four parameters, while LIVE_PIDS marks
  // NOPE with 0. Both must exist before the simulator starts on this directory.
  dev.write_json("configs/config.json",
                 Json{{"live_page",
                       Json{{"sensors",
                             Json::array({entry("RPM", "Engine Speed", "rpm"), entry("ECT", "Coolant", "°C"),
                                          entry("ODD", "Unknown one", ""), entry("NOPE", "Unsupported", "")})}}}});
  dev.write_json("configs/ecu_info.json", Json{{"LIVE_PIDS", Json{{"RPM", 1}, {"ECT", 1}, {"ODD", 1}, {"NOPE", 0}}}});

  QProcess sim;
  start_simulator(sim, broker.port(), dev.root() + "/configs", {"--live-rate", "20"}, QProcess::MergedChannels);
  QVERIFY(sim.waitForStarted());
  // Output is gathered across polls because readAll removes what it returns; a phrase split
  // between two reads would otherwise be missed.
  QByteArray out;
  QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAll()).contains("connected to the broker"), 10000);
  // The probe must be listening before the request goes out, or the first report examined below
  // might not be the first one sent.
  BusProbe probe(broker.port(), {"dt/app_to_ui/resp"});
  QVERIFY(probe.wait_connected());
  pump(200);

  QVERIFY(probe.publish("dt/ui_to_app/cmd", LIVE_REQUEST));
  QTRY_VERIFY_WITH_TIMEOUT(live_reports(probe).size() >= 4, 10000);
  const Json first = live_reports(probe).front().at("DATA");
  // Checks that the key order survives the trip: sorted by name, ECT would come first.
  QCOMPARE(QString::fromStdString(first.items().begin().key()), QString("RPM"));  // config order
  QVERIFY(first.contains("ECT") && first.contains("ODD") && !first.contains("NOPE"));
  QVERIFY(first.at("RPM").get<double>() > 700 && first.at("RPM").get<double>() < 900);

  // The page shows what the simulator sends.
  QWidget page;
  RecordingPublisher pub;
  DynamicLivePage live(&page, pub, dev.paths().config_json);
  live.pause_ms = 0;
  live.load_live_sensors();
  // The page is not connected to the broker here; the newest report is handed over directly, as
  // the code receiving messages would do.
  live.on_mqtt_response(live_reports(probe).back());
  QVERIFY(live.value_label("RPM")->text().endsWith(" rpm"));
  QVERIFY(!live.value_label("RPM")->text().startsWith("--"));
  // The page shows NOPE because its config says so, but no report carries it, so the tile keeps
  // its dashes followed by an empty unit.
  QCOMPARE(live.value_label("NOPE")->text(), QString("-- "));

  // The output states command is logged as a readable line.
  QVERIFY(probe.publish("dt/ui_to_app/cmd", diag::msg::output_states({1, 0, 0, 1, 0, 0, 0, 0})));
  QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAll()).contains("outputs on: DO0 DO3 (2 of 8)"), 10000);

  // A stop command ends the stream.
  QVERIFY(probe.publish("dt/ui_to_app/cmd", R"({"TYP": 1, "CMD": 3})"));
  QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAll()).contains("live data stream stopped"), 10000);
  // Lets reports already on their way arrive before the count is taken; the 500 ms after it would
  // then reveal a stream that is still running.
  pump(200);
  const size_t after_stop = live_reports(probe).size();
  pump(500);
  QCOMPARE(live_reports(probe).size(), after_stop);

  // The process is ended and waited for while the broker still exists, because the broker was
  // declared first and is destroyed last.
  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

// Supplies main with a QApplication, which widgets need. The include below it is required because
// a Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(LivePageTest)
#include "test_live_page.moc"
