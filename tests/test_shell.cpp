// The window shell: start-up state, the message router with its one-time steps,
// the ECU indicator, and sidebar / logo-button navigation. The shell is the one
// start-up builds; the pages are stood in for by counting receivers of the
// router's signals, the bus client by a recording publisher.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/shell.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/dynamic_DTCpage.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "ui/form.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/loading.h"

using diag::BusMessage;
using diag::Json;
using diag::test::LogCapture;
using diag::test::RecordingPublisher;

namespace {

// ECU and NOECU are the two status reports. CMD 0 with ERROR 0 and "ECU" sets the router's FI to
// 0, and CMD 0 with ERROR 1 and "NOECU" sets it to 1. A mixed pair, such as ERROR 1 with "ECU",
// leaves FI as it was.
const char* ECU = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";
const char* NOECU = R"({"TYP": 1, "CMD": 0, "ERROR": 1, "DATA": {"msg": "NOECU"}})";
// The same report as NOECU, keys in another order and other white space.
const char* NOECU_REORDERED = R"({"DATA":{"msg":"NOECU"},"ERROR":1,"CMD":0,"TYP":1})";
// Progress notices. While the shell is starting they do not count as ordinary messages, so the
// Connecting page stays. On the Home page of a running shell, GOTECU begins a reconnect instead.
const char* GOTECU = R"({"TYP": 1, "CMD": 5, "DATA": {"msg": "GOTECU"}})";
const char* MODEDETECTED = R"({"TYP": 1, "CMD": 5, "DATA": {"msg": "MODEDETECTED"}})";
const char* GOTINFO = R"({"TYP": 1, "CMD": 5, "DATA": {"msg": "GOTINFO"}})";
// TYP 1 with CMD 1 goes out as dtc_report, and TYP 1 with CMD 2, as in LIVE_REPORT, goes out as
// live_report. Both are ordinary messages, so either can end the start.
const char* DTC_REPORT = R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": ["P0101"], "PNDDTC": [], "PRMDTC": []}})";
const char* LIVE_REPORT = R"({"TYP": 1, "CMD": 2, "DATA": {"RPM": 850}})";
// It has no DATA and matches no report, so it ends the start without touching FI, the indicator or
// the remembered status report. run_to_running() depends on that.
const char* OTHER = R"({"TYP": 1, "CMD": 9})";

// The number is the page shown when the message arrives, because the line is written before the
// router changes pages. A message that ends the start therefore still logs 3, not 2.
const QString INDEX_LOG_3 = QStringLiteral("[MQTT] Current page index: 3");
const QString RECONNECT_LOG = QStringLiteral("⏳ Sidebar and settings disabled while ECU is connecting.");

// A payload as the bus client delivers it: parsed JSON, else text, else bytes.
BusMessage delivered(const QByteArray& payload) {
  // JSON has to be tried first, because a JSON payload is also valid text and would otherwise be
  // delivered as a plain string.
  if (auto json = diag::parse_json(payload.toStdString())) return BusMessage::from_json(*json);
  const QString text = QString::fromUtf8(payload);
  // fromUtf8() puts a replacement character in place of invalid bytes, so only valid UTF-8
  // survives the round trip unchanged. The bytes ff fe 00 come back different and are delivered as
  // raw bytes.
  if (text.toUtf8() == payload) return BusMessage::from_text(text);
  return BusMessage::from_bytes(payload);
}

struct Calls {
  int load_sensors = 0, load_live_sensors = 0, loadinfo = 0, dtc = 0, live = 0, dtc_hide = 0, s_hide = 0;
  int logo = 0, reload = 0, check_update = 0;
  // One entry for each DTC page request, and it is always 0, since the signal carries no argument.
  // Two taps give {0, 0}.
  std::vector<int> load_dtc_info;
  // The presence flags in the order they were sent. NOECU, ECU, NOECU gives {1, 0, 1}, while a
  // repeated equal report adds nothing.
  std::vector<int> set_fi;
  // Only load_sensors, loadinfo and dtc are entered here, which is enough to check the order of
  // the one-time steps against the routing of the message itself.
  std::vector<std::string> order;
  QString dtc_hide_message;
};

// The bus as a test gives it: a recording publisher and a bridge of its own that
// never delivers; each test hands its messages to the router itself.
struct TestBus : diag::ShellBus {
  // The shell is handed references to these two members, so the TestBus has to outlive the shell.
  // ShellRun ensures that by its order of members.
  RecordingPublisher client;
  diag::MQTTBridge own_bridge;
  diag::Publisher& open() override { return client; }
  diag::MQTTBridge& bridge() override { return own_bridge; }
  void start() override {}
};

// A device root with the sample configuration, for the real pages and modules
// that the shell builds.
struct SampleDevice : diag::test::TempDevice {
  // Copies the sample files into the device's configs directory. A sample that cannot be opened is
  // skipped without a message, so a wrong SAMPLE_CONFIG_DIR shows up only later, as a device with
  // missing configuration.
  SampleDevice() {
    for (const char* name : {"config.json", "ecu_info.json", "version.json"}) {
      QFile sample(QStringLiteral(SAMPLE_CONFIG_DIR "/") + name);
      if (sample.open(QIODevice::ReadOnly)) write(QStringLiteral("configs/") + name, sample.readAll());
    }
  }
};

// Counting suits cases about the router alone. Real keeps the shell's own connections, for cases
// about what the pages do with its signals.
enum class Pages { Counting, Real };

// The shell exactly as start-up builds it. With Pages::Counting the router's
// receivers are then swapped for counting ones, so that a case sees what the
// router asks for and nothing the pages do in turn.
struct ShellRun {
  // The order of these members matters. The device files and the bus must exist before the shell
  // is built from them, the references below are bound to parts of the finished shell, and
  // destruction runs the other way round, so the shell goes before its bus and files.
  SampleDevice dev;
  TestBus bus;
  diag::Shell shell{dev.paths(), bus};
  QWidget& window = shell.window();
  diag::Form& form = shell.form();
  diag::NavigationGate& gate = shell.gate();
  diag::Router& router = shell.router();
  RecordingPublisher& client = bus.client;
  Calls calls;
  bool loadinfo_ok = true;

  explicit ShellRun(Pages pages = Pages::Counting) {
    if (pages == Pages::Counting) stand_in_for_the_pages();
  }

  void stand_in_for_the_pages() {
    using R = diag::Router;
    // Cuts every receiver off the router's signals, the real pages included. Without this the
    // pages would react next to the counters and send commands of their own, and the counts of
    // sent messages would no longer hold.
    QObject::disconnect(&router, nullptr, nullptr, nullptr);
    Calls& c = calls;
    // Like the real Home page, every load sends the stop command.
    QObject::connect(&router, &R::home_requested, [this] {
      ++calls.load_sensors;
      calls.order.push_back("load_sensors");
      diag::msg::send_app(client, diag::msg::stop_command());
    });
    QObject::connect(&router, &R::live_requested, [&c] { ++c.load_live_sensors; });
    QObject::connect(&router, &R::dtc_requested, [&c] { c.load_dtc_info.push_back(0); });
    // The refill is a callback and not a signal because the router needs its answer: it goes on
    // only after true. The call is counted before the answer is given, so a failed refill counts
    // too.
    router.set_info_refill([this] {
      ++calls.loadinfo;
      calls.order.push_back("loadinfo");
      return loadinfo_ok;
    });
    QObject::connect(&router, &R::dtc_report, [&c](const Json&) {
      ++c.dtc;
      c.order.push_back("dtc");
    });
    QObject::connect(&router, &R::live_report, [&c](const Json&) { ++c.live; });
    QObject::connect(&router, &R::dtc_cleared, [&c](const QString& notice) {
      ++c.dtc_hide;
      c.dtc_hide_message = notice;
    });
    QObject::connect(&router, &R::settings_saved, [&c] { ++c.s_hide; });
    QObject::connect(&router, &R::ecu_presence_changed, [&c](int flag) { c.set_fi.push_back(flag); });
    QObject::connect(&router, &R::logo_tapped, [&c] { ++c.logo; });
    QObject::connect(&router, &R::reload_tapped, [&c] { ++c.reload; });
    QObject::connect(&router, &R::check_update_tapped, [&c] { ++c.check_update; });
  }

  // Hands the payload straight to the router's entry point, past the bridge. The call is direct,
  // so the tests look at the results as soon as it returns, without waiting for events.
  void send(const QByteArray& payload) { router.on_first_mqtt(delivered(payload)); }

  // From Starting to Running with an ordinary message that is no status report,
  // then forget what that did.
  void run_to_running() {
    // OTHER ends the start, which loads Home twice, refills the information once and sends two
    // stop commands. Clearing the counters and the client afterwards lets a case count from zero.
    // The shell is then on page 2 with navigation open, and no status report has been seen yet.
    send(OTHER);
    calls = Calls{};
    client.messages.clear();
  }

  int page() const { return form.stackedWidget->currentIndex(); }
  // Compares the whole style sheet, so a sheet that differs in any way counts as not green. Cases
  // that expect red compare with NoECU as well.
  bool green() const { return form.btnIndicater->styleSheet() == diag::onECU; }
  diag::LoadingWindow* overlay() const { return shell.connecting_overlay(); }
  // Index of the page the overlay lies on, -1 when detached.
  int overlay_page() const {
    QWidget* on = overlay()->attached_to();
    return on ? form.stackedWidget->indexOf(on) : -1;
  }
  // True only when every row agrees with the argument. A half-enabled list gives false for both
  // values, so it fails whichever state a case expects.
  bool items_enabled(bool enabled) const {
    for (int i = 0; i < form.listWidget->count(); ++i)
      if (form.listWidget->item(i)->flags().testFlag(Qt::ItemIsEnabled) != enabled) return false;
    return true;
  }
  void tap_row(int row) {
    QListWidgetItem* item = form.listWidget->item(row);
    // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and not
    // to the list itself.
    QTest::mouseClick(form.listWidget->viewport(), Qt::LeftButton, {}, form.listWidget->visualItemRect(item).center());
  }
};

// The state of the shell when a case sends its first message: still on the Connecting page, or
// past the one-time steps with navigation open.
enum class Start { Starting, Running };

// What a case expects. A field left unset is not checked at all, so each case names only what it
// is about.
struct Expect {
  std::optional<int> page{};
  std::optional<bool> sidebar{};
  std::optional<bool> logo{};
  std::optional<int> overlay_page{};  // -1: detached
  std::optional<QString> overlay_text{};
  std::optional<bool> green{};
  // FI and the colour are separate expectations because they can differ: MODEDETECTED turns the
  // indicator green while FI stays 1. A later mixed report redraws from FI and makes it red again.
  std::optional<int> FI{};
  // An empty vector is a real expectation, namely that the flag was never sent. Leaving the field
  // unset means that nobody looks.
  std::optional<std::vector<int>> set_fi{};
  std::optional<int> load_sensors{};
  std::optional<int> loadinfo{};
  std::optional<int> dtc{};
  std::optional<int> live{};
  std::optional<int> dtc_hide{};
  std::optional<int> s_hide{};
  // The number of all messages sent, each of which must be the stop command. It therefore also
  // shows that nothing else went out.
  std::optional<int> stops_sent{};
  std::vector<QString> logged{};
  std::vector<QString> not_logged{};
};

// One row of the router test. Starting cases give 3 and false for the two fields that are read
// only for Running, which matches the state they begin in.
struct Case {
  const char* name;
  Start start;
  int page_before;       // Running only: the page shown before the messages
  bool navigation_shut;  // Running only: sidebar closed and logo disabled by another wait
  std::vector<QByteArray> messages;
  Expect expect;
};

// The table is built once, on the first call, and shared by reference. router_data() and router()
// thus see the same order, and an index stored by the one finds the same case in the other. As an
// example, a lone ECU at the start is logged on page 3, moves to page 2, loads Home twice and so
// sends two stops, refills once, and sends the flag 0.
const std::vector<Case>& router_cases() {
  static const std::vector<Case> cases = {
      {"first message GOTECU while starting: logo enabled, nothing else",
       Start::Starting,
       3,
       false,
       {GOTECU},
       {.page = 3,
        .sidebar = false,
        .logo = true,
        .overlay_page = 3,
        .overlay_text = QStringLiteral("Connecting to ECU...."),
        .green = false,
        .load_sensors = 0,
        .logged = {INDEX_LOG_3},
        .not_logged = {RECONNECT_LOG, QStringLiteral("HANDLE CALLED==========>")}}},
      {"progress notices while starting keep the start text; MODEDETECTED turns green",
       Start::Starting,
       3,
       false,
       {GOTECU, MODEDETECTED, GOTINFO},
       {.page = 3,
        .sidebar = false,
        .overlay_page = 3,
        .overlay_text = QStringLiteral("Connecting to ECU...."),
        .green = true,
        .FI = 1,
        .set_fi = std::vector<int>{},
        .load_sensors = 0}},
      {"first ordinary message is an ECU report: Home shown, loaded twice, green",
       Start::Starting,
       3,
       false,
       {ECU},
       {.page = 2,
        .sidebar = true,
        .logo = true,
        .overlay_page = -1,
        .green = true,
        .FI = 0,
        .set_fi = std::vector<int>{0},
        .load_sensors = 2,
        .loadinfo = 1,
        .stops_sent = 2,
        .logged = {INDEX_LOG_3, QStringLiteral("Loading closed."), QStringLiteral("HANDLE CALLED==========>")}}},
      {"first ordinary message is a NOECU report: red",
       Start::Starting,
       3,
       false,
       {MODEDETECTED, NOECU},
       {.page = 2, .sidebar = true, .green = false, .FI = 1, .set_fi = std::vector<int>{1}}},
      {"first ordinary message is a DTC report: two Home loads, the DTC page still gets it",
       Start::Starting,
       3,
       false,
       {DTC_REPORT},
       {.page = 2,
        .sidebar = true,
        .logo = true,
        .overlay_page = -1,
        .green = false,
        .load_sensors = 2,
        .loadinfo = 1,
        .dtc = 1,
        .stops_sent = 2}},
      {"a message without DATA is ordinary and ends the start",
       Start::Starting,
       3,
       false,
       {OTHER},
       {.page = 2, .sidebar = true, .overlay_page = -1, .load_sensors = 2}},
      {"non-JSON first messages only enable the logo button",
       Start::Starting,
       3,
       false,
       {"not json at all", QByteArray("\xff\xfe\x00", 3)},
       {.page = 3,
        .sidebar = false,
        .logo = true,
        .overlay_page = 3,
        .overlay_text = QStringLiteral("Connecting to ECU...."),
        .load_sensors = 0,
        .not_logged = {INDEX_LOG_3}}},
      {"a DATA that is not an object is ignored after the first step",
       Start::Starting,
       3,
       false,
       {R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": ["ECU"]})", R"([1, 2])"},
       {.page = 3,
        .sidebar = false,
        .logo = true,
        .overlay_page = 3,
        .set_fi = std::vector<int>{},
        .load_sensors = 0,
        .not_logged = {INDEX_LOG_3}}},
      {"equal status report is ignored, not even redrawn after MODEDETECTED",
       Start::Running,
       2,
       false,
       {NOECU, MODEDETECTED, NOECU_REORDERED},
       {.green = true, .FI = 1, .set_fi = std::vector<int>{1}}},
      {"equal ECU reports act once",
       Start::Running,
       2,
       false,
       {ECU, ECU},
       {.green = true, .FI = 0, .set_fi = std::vector<int>{0}}},
      {"a report with valid JSON beyond a double and a lone surrogate is routed",
       Start::Running,
       2,
       false,
       {NOECU, R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU", "note": "\ud800"}, "X": [1e400, -1e400]})"},
       {.green = true, .FI = 0, .set_fi = std::vector<int>{1, 0}}},
      {"a report equal to the one before the last acts again",
       Start::Running,
       2,
       false,
       {NOECU, ECU, NOECU},
       {.green = false, .FI = 1, .set_fi = std::vector<int>{1, 0, 1}}},
      {"ERROR 1 with ECU keeps the flags and redraws from FI",
       Start::Running,
       2,
       false,
       {NOECU, MODEDETECTED, R"({"TYP": 1, "CMD": 0, "ERROR": 1, "DATA": {"msg": "ECU"}})"},
       {.sidebar = true, .green = false, .FI = 1, .set_fi = std::vector<int>{1}}},
      {"ERROR 0 with NOECU keeps the flags and redraws from FI",
       Start::Running,
       2,
       true,
       {ECU, R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "NOECU"}})"},
       {.sidebar = true, .green = true, .FI = 0, .set_fi = std::vector<int>{0}}},
      {"ECU with another CMD opens the sidebar only, logo untouched",
       Start::Running,
       4,
       true,
       {R"({"TYP": 1, "CMD": 5, "ERROR": 0, "DATA": {"msg": "ECU"}})"},
       {.page = 4, .sidebar = true, .logo = false, .green = false, .set_fi = std::vector<int>{}, .load_sensors = 0}},
      {"a message without msg leaves a closed sidebar closed",
       Start::Running,
       4,
       true,
       {OTHER},
       {.page = 4, .sidebar = false, .logo = false}},
      {"live data report goes to the Live page",
       Start::Running,
       1,
       false,
       {LIVE_REPORT},
       {.page = 1, .load_sensors = 0, .dtc = 0, .live = 1}},
      {"DTC_CLEARED with TYP 1 CMD 1 ends the wait and is a DTC report too",
       Start::Running,
       4,
       false,
       {R"({"TYP": 1, "CMD": 1, "DATA": {"msg": "DTC_CLEARED"}})"},
       {.page = 4, .dtc = 1, .dtc_hide = 1, .logged = {QStringLiteral("DTC_Cleared")}}},
      {"SAVSUC with CMD 2 opens navigation, ends the save wait, is a live report too",
       Start::Running,
       7,
       true,
       {R"({"TYP": 1, "CMD": 2, "DATA": {"msg": "SAVSUC"}})"},
       {.page = 7,
        .sidebar = true,
        .logo = true,
        .overlay_page = -1,
        .live = 1,
        .s_hide = 1,
        .logged = {QStringLiteral("Loading closed from SAVSUC")}}},
      {"GOTECU on the Home page: reconnecting",
       Start::Running,
       2,
       false,
       {GOTECU},
       {.page = 2,
        .sidebar = false,
        .logo = false,
        .overlay_page = 2,
        .overlay_text = QStringLiteral("Connecting to ECU..."),
        .logged = {RECONNECT_LOG}}},
      {"reconnecting: MODEDETECTED and GOTINFO step the text",
       Start::Running,
       2,
       false,
       {GOTECU, MODEDETECTED, GOTINFO},
       {.sidebar = false, .overlay_page = 2, .overlay_text = QStringLiteral("Getting PID..."), .green = true}},
      {"reconnecting: MODEDETECTED text",
       Start::Running,
       2,
       false,
       {GOTECU, MODEDETECTED},
       {.overlay_page = 2, .overlay_text = QStringLiteral("Getting ECU Information...")}},
      {"reconnecting ends with an ordinary message: Home reloaded once, information refilled",
       Start::Running,
       2,
       false,
       {GOTECU, MODEDETECTED, GOTINFO, ECU},
       {.page = 2,
        .sidebar = true,
        .logo = true,
        .overlay_page = -1,
        .green = true,
        .set_fi = std::vector<int>{0},
        .load_sensors = 1,
        .loadinfo = 1}},
      {"GOTECU on another page changes nothing",
       Start::Running,
       4,
       false,
       {GOTECU, GOTINFO},
       {.page = 4, .sidebar = true, .logo = true, .overlay_page = -1, .green = false, .not_logged = {RECONNECT_LOG}}},
      {"MODEDETECTED on another page only turns the indicator green",
       Start::Running,
       1,
       false,
       {MODEDETECTED},
       {.page = 1, .sidebar = true, .overlay_page = -1, .green = true, .FI = 1, .set_fi = std::vector<int>{}}},
  };
  return cases;
}

template <typename T>
void check(const std::optional<T>& expected, const T& actual, const char* what) {
  // A failed QVERIFY2 returns from this helper only. The failure is recorded, and router() carries
  // on with its next check, so one run can report several differences for the same case.
  if (expected) QVERIFY2(actual == *expected, what);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The tests share no shell: each one, and each
// row of the router and sidebar tests, builds a new ShellRun, while the simulator test starts the
// whole front end through run_frontend(). Nothing remembered by one router, such as its last
// status report, can reach another test.
class TestShell : public QObject {
  Q_OBJECT

 private slots:
  void start_up_state();
  void router_data();
  void router();
  void first_ordinary_message_order();
  void completion_notices_pass_their_arguments();
  void the_real_pages_hear_the_router();
  void late_save_notice_gives_back_the_page_under_the_overlay();
  void loadinfo_failure_at_the_first_ordinary_message();
  void handler_failure_is_logged_and_ends_the_message();
  void sidebar_rows_data();
  void sidebar_rows();
  void sidebar_row_failures_keep_the_page();
  void navigation_closed_refuses_taps();
  void fingers_reach_the_sidebar_the_logo_and_the_buttons();
  void reload_and_check_update_buttons();
  void start_up_against_the_simulator_data();
  void start_up_against_the_simulator();
};

void TestShell::start_up_state() {
  ShellRun s;
  QCOMPARE(s.window.size(), QSize(1024, 600));
  QVERIFY(s.window.windowFlags().testFlag(Qt::FramelessWindowHint));
  QVERIFY(s.window.isWindow());
  QCOMPARE(s.window.windowTitle(), QStringLiteral("Form"));
  QCOMPARE(s.page(), 3);
  // The flag and the items are checked separately, because the router's refusals and the look of
  // the rows are two things that have to agree.
  QVERIFY(!s.form.sidebar_enabled);
  QVERIFY(s.items_enabled(false));
  QVERIFY(!s.form.btnSetting->isEnabled());
  QVERIFY(!s.form.btnIndicater->isEnabled());
  // The form's own indicator look is the red one.
  QCOMPARE(s.form.btnIndicater->styleSheet(), diag::NoECU);
  QCOMPARE(s.overlay_page(), 3);
  QVERIFY(s.overlay()->isVisible());
  QVERIFY(s.overlay()->spinner->timer.isActive());
  // Narrower than the 1024 pixel window: the overlay lies on the stack page and not over the whole
  // window.
  QCOMPARE(s.overlay()->size(), QSize(881, 600));
  // The start text ends in four dots and the reconnect text in three. The exact strings let the
  // router cases tell the two waits apart.
  QCOMPARE(s.overlay()->label->text(), QStringLiteral("Connecting to ECU...."));
  QVERIFY(s.overlay()->styleSheet().contains(QStringLiteral("rgba(26, 95, 199, 0)")));
  QCOMPARE(s.form.listWidget->currentRow(), 0);
  QVERIFY(s.client.messages.empty());

  // Each named stack page is the form's page at that index.
  using diag::StackPage;
  // The order of this list does not matter, as each entry is looked up through stack_index().
  // Adding a page to the form makes the count check below fail until it is named here too.
  const std::vector<std::pair<StackPage, QWidget*>> stack = {{StackPage::Blank, s.form.stackedWidgetPage1},
                                                             {StackPage::Live, s.form.page_3},
                                                             {StackPage::Home, s.form.page_2},
                                                             {StackPage::Connecting, s.form.page},
                                                             {StackPage::Dtc, s.form.page_4},
                                                             {StackPage::Information, s.form.page_5},
                                                             {StackPage::Login, s.form.page_7},
                                                             {StackPage::Settings, s.form.page_6}};
  QCOMPARE(s.form.stackedWidget->count(), static_cast<int>(stack.size()));
  for (const auto& [page, widget] : stack) QCOMPARE(s.form.stackedWidget->widget(diag::stack_index(page)), widget);

  // Home shows as the selected row once the sidebar opens.
  s.send(OTHER);
  // Row 0 was already the current row at the start, while its items were disabled. It has to show
  // as selected once they are enabled, without a tap.
  QVERIFY(s.form.listWidget->item(0)->isSelected());

  // Only the flag decides the look: 0 gives the green gradient, and a value that is neither 0 nor
  // 1, here 7, gives the red one.
  diag::onNoECU(s.form, 0);
  QVERIFY(
      s.form.btnIndicater->styleSheet().contains(QStringLiteral("stop:0 #66cc66, stop:0.5 #99e699, stop:1 #ccffcc")));
  diag::onNoECU(s.form, 7);
  QCOMPARE(s.form.btnIndicater->styleSheet(), diag::NoECU);
}

void TestShell::router_data() {
  QTest::addColumn<int>("index");
  const auto& cases = router_cases();
  // Only the index travels through Qt's test table. The case name becomes the row name, so a
  // failure is reported under it.
  for (size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << static_cast<int>(i);
}

void TestShell::router() {
  QFETCH(int, index);
  const Case& c = router_cases()[static_cast<size_t>(index)];
  ShellRun s;
  if (c.start == Start::Running) {
    // This ends on page 2, so the page the case wants has to be set afterwards.
    s.run_to_running();
    s.form.stackedWidget->setCurrentIndex(c.page_before);
    if (c.navigation_shut) {
      // The sidebar and the logo button are shut one by one because cases expect them to reopen
      // separately: ECU with another CMD opens the sidebar and leaves the logo disabled, while
      // SAVSUC opens both.
      s.gate.close(diag::NavigationGate::Variant::Sidebar);
      s.form.btnSetting->setEnabled(false);
    }
  }
  // Begun after the set-up, so lines logged on the way to Running can neither satisfy a logged
  // expectation nor break a not_logged one.
  LogCapture log;
  for (const QByteArray& m : c.messages) s.send(m);

  const Expect& e = c.expect;
  check(e.page, s.page(), "current page");
  check(e.sidebar, s.form.sidebar_enabled, "sidebar_enabled");
  if (e.sidebar) QVERIFY2(s.items_enabled(*e.sidebar), "sidebar items follow sidebar_enabled");
  check(e.logo, s.form.btnSetting->isEnabled(), "logo button enabled");
  check(e.overlay_page, s.overlay_page(), "page under the overlay");
  // The overlay must be visible exactly when it lies on a page. -1 expects it to be detached and
  // hidden.
  if (e.overlay_page) QCOMPARE(s.overlay()->isVisible(), *e.overlay_page >= 0);
  if (e.overlay_text) QCOMPARE(s.overlay()->label->text(), *e.overlay_text);
  check(e.green, s.green(), "indicator green");
  // Not green is not enough: the indicator must carry the red sheet and not some third look.
  if (e.green && !*e.green) QCOMPARE(s.form.btnIndicater->styleSheet(), diag::NoECU);
  check(e.FI, s.router.FI(), "FI");
  if (e.set_fi) QCOMPARE(s.calls.set_fi, *e.set_fi);
  check(e.load_sensors, s.calls.load_sensors, "load_sensors calls");
  check(e.loadinfo, s.calls.loadinfo, "loadinfo calls");
  check(e.dtc, s.calls.dtc, "DTC page reports");
  check(e.live, s.calls.live, "Live page reports");
  check(e.dtc_hide, s.calls.dtc_hide, "DTC page waits ended");
  check(e.s_hide, s.calls.s_hide, "busy overlay waits ended");
  if (e.stops_sent) {
    QCOMPARE(static_cast<int>(s.client.messages.size()), *e.stops_sent);
    // The full payload is compared, so even a change in the spacing or key order of the stop
    // command fails here.
    for (const auto& m : s.client.messages) QCOMPARE(m.payload, std::string(R"({"TYP": 1, "CMD": 3})"));
  }
  for (const QString& line : e.logged) QVERIFY2(log.contains(line), qPrintable(line));
  for (const QString& line : e.not_logged) QVERIFY2(!log.contains(line), qPrintable(line));
}

void TestShell::first_ordinary_message_order() {
  ShellRun s;
  LogCapture log;
  s.send(GOTECU);
  s.send(DTC_REPORT);
  // GOTECU adds nothing to this list. The report then loads Home as the start ends, refills the
  // information, loads Home a second time, and only then reaches the DTC receiver.
  QCOMPARE(s.calls.order, (std::vector<std::string>{"load_sensors", "loadinfo", "load_sensors", "dtc"}));
  // The page index is logged once per message, and both times as 3, since GOTECU leaves the page
  // alone. The overlay is closed before the report is handled.
  QCOMPARE(log.lines(), (QStringList{INDEX_LOG_3, INDEX_LOG_3, QStringLiteral("Loading closed."),
                                     QStringLiteral("HANDLE CALLED==========>")}));
  // Later messages: no more one-time steps.
  s.calls = Calls{};
  log.clear();
  s.send(DTC_REPORT);
  QCOMPARE(s.calls.order, (std::vector<std::string>{"dtc"}));
  QCOMPARE(log.lines(),
           (QStringList{QStringLiteral("[MQTT] Current page index: 2"), QStringLiteral("HANDLE CALLED==========>")}));
}

void TestShell::completion_notices_pass_their_arguments() {
  ShellRun s;
  s.run_to_running();
  s.send(R"({"TYP": 1, "CMD": 6, "DATA": {"msg": "DTC_CLEARED"}})");
  QCOMPARE(s.calls.dtc_hide, 1);
  QCOMPARE(s.calls.dtc_hide_message, QStringLiteral("Cleared DTC codes..."));
  // The notice is recognised by its msg whatever the CMD. With CMD 6 it is no DTC report, whereas
  // the same msg with CMD 1 counts as both.
  QCOMPARE(s.calls.dtc, 0);
  s.send(R"({"TYP": 1, "CMD": 10, "DATA": {"msg": "SAVSUC"}})");
  QCOMPARE(s.calls.s_hide, 1);
  // CMD 10 ends the save wait and nothing more. The same notice with CMD 2 would be routed as a
  // live report too.
  QCOMPARE(s.calls.live, 0);
}

// The wiring: the real pages hear the router, and the DTC page reads the
// router's one presence flag, which each reader takes differently until the
// first status report.
void TestShell::the_real_pages_hear_the_router() {
  ShellRun s(Pages::Real);
  diag::DynamicDTCPage& dtc = *s.shell.pages().dtc;
  // Before any status report the router's flag already reads 1, while the page's reader still
  // answers 0. From the first report on, the two agree.
  QCOMPARE(s.router.FI(), 1);
  QCOMPARE(dtc.get_fi(), 0);

  // The first ordinary message loads the Home page twice: two stop commands.
  s.send(NOECU);
  // The list is compared as a whole, so it also shows that the real information refill sends
  // nothing of its own here.
  QCOMPARE(s.client.payloads(), (std::vector<std::string>(2, diag::msg::stop_command())));
  QCOMPARE(dtc.get_fi(), 1);
  s.send(ECU);
  QCOMPARE(dtc.get_fi(), 0);
  QCOMPARE(s.router.FI(), 0);

  s.send(DTC_REPORT);
  QCOMPARE(dtc.str_dtc, QStringList{QStringLiteral("P0101")});
  s.send(R"({"TYP": 1, "CMD": 6, "DATA": {"msg": "DTC_CLEARED"}})");
  // Checked first because the next line reads through the pointer. A failed QVERIFY leaves the
  // test before that.
  QVERIFY(dtc.no_dtc_label);
  QCOMPARE(dtc.no_dtc_label->text(), QStringLiteral("Cleared DTC codes..."));
}

void TestShell::late_save_notice_gives_back_the_page_under_the_overlay() {
  // The shell with the real pages and modules wired to the router.
  ShellRun s(Pages::Real);
  s.run_to_running();
  // The "Check Update" button sits on this page, so it has to be the current one, as it would be
  // for a user. The click then opens the busy overlay and disables the page beneath it.
  s.form.stackedWidget->setCurrentWidget(s.form.page_5);
  QTest::mouseClick(s.form.btnChkupdate, Qt::LeftButton);
  QVERIFY(s.shell.pages().busy->overlay());
  QVERIFY(!s.form.page_5->isEnabled());

  // The notice of an earlier save arrives while the update check waits.
  s.send(R"({"TYP": 1, "CMD": 5, "DATA": {"msg": "SAVSUC"}})");
  // SAVSUC ends whichever wait the busy overlay is showing, not just a save. The page that has to
  // be enabled again is therefore the one under the overlay, page_5, and not simply the Settings
  // page.
  QVERIFY(!s.shell.pages().busy->overlay());
  QVERIFY(s.form.page_5->isEnabled());
  QVERIFY(s.form.page_6->isEnabled());
  QVERIFY(s.form.sidebar_enabled);
  QVERIFY(s.form.btnSetting->isEnabled());

  // "Check Update" takes taps again.
  s.client.messages.clear();
  // The client was cleared just before, so the single command found below comes from this second
  // click. A page left disabled would swallow the click and leave the list empty.
  QTest::mouseClick(s.form.btnChkupdate, Qt::LeftButton);
  QCOMPARE(s.client.payloads(), std::vector<std::string>{diag::msg::update_check_command()});
  QVERIFY(s.shell.pages().busy->overlay());
}

void TestShell::loadinfo_failure_at_the_first_ordinary_message() {
  ShellRun s;
  // The refill will answer false. ECU still ends the start, but is dropped before it is handled as
  // a status report.
  s.loadinfo_ok = false;
  LogCapture log;
  s.send(ECU);
  // The start is over, but this message went no further.
  QCOMPARE(s.page(), 2);
  QVERIFY(s.form.sidebar_enabled);
  QVERIFY(s.form.btnSetting->isEnabled());
  QCOMPARE(s.overlay_page(), -1);
  // One load and not two: the first comes before the refill, the second only after a successful
  // one.
  QCOMPARE(s.calls.load_sensors, 1);
  QVERIFY(s.calls.set_fi.empty());
  QVERIFY(!s.green());
  QVERIFY(!log.contains(QStringLiteral("HANDLE CALLED==========>")));

  // The next ordinary message runs the one-time step wherever the user is.
  s.loadinfo_ok = true;
  // Moved away from Home so that the return to page 2 below can come only from the outstanding
  // one-time step.
  s.form.stackedWidget->setCurrentIndex(4);
  s.send(ECU);
  QCOMPARE(s.page(), 2);
  // This is the load that the failed refill held back. The refill itself is not repeated, so its
  // count stays at the one failed call from the first message.
  QCOMPARE(s.calls.load_sensors, 2);
  QCOMPARE(s.calls.loadinfo, 1);  // only the router's one-time step asks for it
  // The report is the same as the one that was cut short, yet it acts. A report is remembered for
  // comparison only once it is handled, and the first one never got that far.
  QCOMPARE(s.calls.set_fi, std::vector<int>{0});
  QVERIFY(s.green());
}

void TestShell::handler_failure_is_logged_and_ends_the_message() {
  ShellRun s;
  // Added next to the counting receiver, not in its place. reporting_to() wraps the receiver so
  // that its exception ends up with the router, which logs it and ends the message, instead of
  // passing through Qt's signal code.
  QObject::connect(&s.router, &diag::Router::dtc_report,
                   diag::reporting_to(s.router, [](const Json&) { throw std::runtime_error("bad report"); }));
  LogCapture log;
  s.send(DTC_REPORT);
  QVERIFY(log.contains(QStringLiteral("[Main] Error in handle_mqtt_data: bad report")));
  // What was done before the failure stays done; the shell keeps routing.
  QCOMPARE(s.page(), 2);
  QVERIFY(s.form.sidebar_enabled);
  // A status report does not reach the failing DTC receiver, so it goes through and turns the
  // indicator green. The checks after the next failure start from that state.
  s.send(ECU);
  QCOMPARE(s.calls.set_fi, std::vector<int>{0});

  // A failing receiver of the presence flag: the report is remembered and the
  // router's flag changed, but the indicator is not redrawn.
  QObject::connect(&s.router, &diag::Router::ecu_presence_changed,
                   diag::reporting_to(s.router, [](int) { throw std::runtime_error("flag"); }));
  log.clear();
  s.send(NOECU);
  QVERIFY(log.contains(QStringLiteral("[Main] Error in handle_mqtt_data: flag")));
  // Still the colour left by ECU, although FI is already 1: the failure came after the flag was
  // changed and before the redraw.
  QVERIFY(s.green());
  QCOMPARE(s.router.FI(), 1);
  log.clear();
  // Equal to the report remembered before the failure, so it is handled and then ignored. The
  // failing receiver is not called again, which is why its error line is missing this time.
  s.send(NOECU);
  QVERIFY(log.lines().contains(QStringLiteral("HANDLE CALLED==========>")));
  QVERIFY(!log.contains(QStringLiteral("[Main] Error in handle_mqtt_data: flag")));

  // A failure outside that guard (the Home load of the reconnect) ends the message too.
  QObject::connect(&s.router, &diag::Router::home_requested,
                   diag::reporting_to(s.router, [] { throw std::runtime_error("home"); }));
  // The shell is on the Home page, so this begins a reconnect, and the next ordinary message has
  // to end it with a Home load.
  s.send(GOTECU);
  log.clear();
  s.send(OTHER);
  // The name in the line tells the two guards apart: on_first_mqtt covers the steps before a
  // message is handled, and handle_mqtt_data the handling itself.
  QVERIFY(log.contains(QStringLiteral("[Main] Error in on_first_mqtt: home")));
  QVERIFY(!log.contains(QStringLiteral("HANDLE CALLED==========>")));
  // The overlay is detached before Home is loaded, so a failing load does not leave the shell
  // covered.
  QCOMPARE(s.overlay_page(), -1);
}

void TestShell::sidebar_rows_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("page");
  // Sidebar rows and stack pages are numbered differently: row 0 leads to page 2, and row 2 to
  // page 4. The other columns of the expectation are worked out from the row in the test.
  QTest::newRow("Home: load_sensors") << 0 << 2;
  QTest::newRow("Live: load_live_sensors") << 1 << 1;
  QTest::newRow("DTC: load_dtc_info(0)") << 2 << 4;
  QTest::newRow("Information: stop, ECU information request, loadinfo") << 3 << 5;
}

void TestShell::sidebar_rows() {
  QFETCH(int, row);
  QFETCH(int, page);
  ShellRun s;
  s.run_to_running();
  // No sidebar row leads to page 7, so the first tap always has to change the page.
  s.form.stackedWidget->setCurrentIndex(7);
  // Each tap, also on the page already shown, runs the row's call again.
  for (int tap = 1; tap <= 2; ++tap) {
    s.tap_row(row);
    QCOMPARE(s.page(), page);
    QCOMPARE(s.calls.load_sensors, row == 0 ? tap : 0);
    QCOMPARE(s.calls.load_live_sensors, row == 1 ? tap : 0);
    // One 0 for each tap so far, hence {0} after the first tap on row 2 and {0, 0} after the
    // second. The other rows must leave the list empty.
    QCOMPARE(s.calls.load_dtc_info, row == 2 ? std::vector<int>(static_cast<size_t>(tap), 0) : std::vector<int>{});
    QCOMPARE(s.calls.loadinfo, row == 3 ? tap : 0);
  }
  if (row == 3) {
    const std::vector<std::string> sent = {R"({"TYP": 1, "CMD": 3})", R"({"TYP": 1, "CMD": 7})",
                                           R"({"TYP": 1, "CMD": 3})", R"({"TYP": 1, "CMD": 7})"};
    QCOMPARE(s.client.payloads(), sent);
    for (const auto& m : s.client.messages) {
      QCOMPARE(m.topic, std::string("dt/ui_to_app/cmd"));
      QCOMPARE(m.qos, 0);
      QVERIFY(!m.retain);
    }
  }
}

void TestShell::sidebar_row_failures_keep_the_page() {
  ShellRun s;
  s.run_to_running();
  s.form.stackedWidget->setCurrentIndex(1);
  s.loadinfo_ok = false;
  s.tap_row(3);
  QCOMPARE(s.calls.loadinfo, 1);
  // Both commands are already sent when the refill fails, and they are not taken back. Only the
  // change to page 5 is left out.
  QCOMPARE(s.client.payloads().size(), size_t(2));
  QCOMPARE(s.page(), 1);

  LogCapture log;
  // The request is made before the page is changed, so a receiver that throws keeps page 1 on
  // show, just as a failed refill does.
  QObject::connect(&s.router, &diag::Router::dtc_requested,
                   diag::reporting_to(s.router, [] { throw std::runtime_error("no page"); }));
  s.tap_row(2);
  QCOMPARE(s.page(), 1);
  QVERIFY(log.contains(QStringLiteral("[Main] Error in handle_list_item_click: no page")));
}

void TestShell::navigation_closed_refuses_taps() {
  ShellRun s;
  LogCapture log;
  // Called directly, so that it is the router's own check that refuses, whatever the list does
  // with a tap on a disabled row.
  s.router.safe_item_click(s.form.listWidget->item(0));
  QVERIFY(log.contains(QStringLiteral("⏳ Sidebar disabled — waiting for first MQTT response.")));
  QCOMPARE(s.calls.load_sensors, 0);
  QCOMPARE(s.page(), 3);

  // After the first message the logo looks enabled, but its taps are still refused.
  s.send(GOTECU);
  QVERIFY(s.form.btnSetting->isEnabled());
  QTest::mouseClick(s.form.btnSetting, Qt::LeftButton);
  QVERIFY(log.contains(QStringLiteral("⚙️ Settings disabled — waiting for ECU connection.")));
  QCOMPARE(s.calls.logo, 0);

  // Even a report that no ECU is there ends the start and opens navigation, so the logo can be
  // reached without a car attached.
  s.send(NOECU);
  log.clear();
  QTest::mouseClick(s.form.btnSetting, Qt::LeftButton);
  QCOMPARE(s.calls.logo, 1);
  // An accepted tap writes no line. Only refusals are logged.
  QVERIFY(log.lines().isEmpty());

  // Another wait closes the gate: refused again, whatever the button shows.
  s.gate.close(diag::NavigationGate::Variant::Sidebar);
  // The button is still enabled, as closing the gate with this variant does not touch it. The
  // refusal comes from the gate and not from the widget.
  s.router.safe_setting_click();
  QCOMPARE(s.calls.logo, 1);
}

// Every sidebar row, the logo and the page buttons react to one wobbly tap of
// a finger, as they do to a click.
void TestShell::fingers_reach_the_sidebar_the_logo_and_the_buttons() {
  ShellRun s;
  s.window.show();
  // The test needs the window really on show, so that the taps land on laid-out, visible widgets.
  QVERIFY(QTest::qWaitForWindowExposed(&s.window));
  s.run_to_running();
  using diag::test::Finger;
  auto tap_row = [&](int row) {
    QListWidget* list = s.form.listWidget;
    Finger::tap(list->viewport(), list->visualItemRect(list->item(row)).center(), diag::test::Tap{6, 150});
  };
  // Home is already on show after run_to_running(), so the taps begin with another row and each
  // one has to change the page. Row 3 comes last because page 5 holds the button tapped next.
  tap_row(1);
  QCOMPARE(s.calls.load_live_sensors, 1);
  QCOMPARE(s.page(), 1);
  tap_row(2);
  QCOMPARE(s.calls.load_dtc_info, std::vector<int>{0});
  QCOMPARE(s.page(), 4);
  tap_row(0);
  QCOMPARE(s.calls.load_sensors, 1);
  QCOMPARE(s.page(), 2);
  tap_row(3);
  QCOMPARE(s.calls.loadinfo, 1);
  QCOMPARE(s.page(), 5);
  Finger::tap(s.form.btnChkupdate);
  QCOMPARE(s.calls.check_update, 1);
  Finger::tap(s.form.btnSetting);
  QCOMPARE(s.calls.logo, 1);
  // btnReload is on the Settings page, and a finger reaches it only while that page is on show.
  s.form.stackedWidget->setCurrentWidget(s.form.page_6);
  Finger::tap(s.form.btnReload);
  QCOMPARE(s.calls.reload, 1);
}

void TestShell::reload_and_check_update_buttons() {
  ShellRun s;
  // Both buttons report their taps while the shell is still starting: unlike the logo, they do not
  // ask the navigation gate. click() also works on a button whose page is hidden.
  s.form.btnReload->click();
  s.form.btnChkupdate->click();
  QCOMPARE(s.calls.reload, 1);
  QCOMPARE(s.calls.check_update, 1);
  // With nothing listening nothing happens, and nothing fails.
  QObject::disconnect(&s.router, nullptr, nullptr, nullptr);
  // An empty refill counts as success. With a failing one, ECU would stop before it set FI, and
  // the tap on row 3 would leave the page as it was. Here FI becomes 0 and page 5 opens.
  s.router.set_info_refill({});
  s.form.btnReload->click();
  s.send(ECU);
  s.tap_row(3);
  QCOMPARE(s.page(), 5);
  QCOMPARE(s.router.FI(), 0);
  QVERIFY(s.green());
}

void TestShell::start_up_against_the_simulator_data() {
  QTest::addColumn<QStringList>("sim_options");
  // Serves twice: as the expected colour, and as the answer to whether the simulator should have
  // written the ECU's data.
  QTest::addColumn<bool>("green");
  QTest::newRow("ECU present: Home page, green") << QStringList{} << true;
  QTest::newRow("no ECU: Home page, red") << QStringList{"--no-ecu"} << false;
}

// The whole start-up on a private broker with the simulator as the diagnostic
// service: the Connecting page first, then the Home page with navigation open;
// SIGTERM ends the run and the bus client says goodbye to the broker.
void TestShell::start_up_against_the_simulator() {
  QFETCH(QStringList, sim_options);
  QFETCH(bool, green);
  // The broker is declared before the device and the simulator, so it is destroyed after them and
  // stays up for as long as they use it.
  diag::test::TestBroker broker;
  QVERIFY(broker.start());
  diag::test::TempDevice dev;
  dev.write_json("configs/config.json",
                 Json{{"can_port", {{"padding", 0}, {"BR", 500000}, {"Can_Type", "CAN"}, {"Engine_type", "Jeep"}}},
                      {"live_page",
                       {{"sensors",
                         Json::array({{{"name", "RPM"}, {"fname", "Engine Speed"}, {"unit", "rpm"}, {"show", 1}}})}}},
                      {"Jeep", {{"sensors", Json::array({{{"id", 1}, {"name", "Speed"}, {"show", 1}}})}}}});
  dev.write_json("configs/version.json", Json{{"SVER", "1.4.2"}});
  // Left by an earlier session; without it the first report would end at the
  // Information page's refill.
  dev.write_json("configs/ecu_info.json", Json{{"ECU_INFO", Json::object()}, {"LIVE_PIDS", Json::object()}});
  QProcess sim;
  // The simulator is given the same configs directory as the front end. That is how the
  // ecu_info.json it writes can be read back at the end.
  diag::test::start_simulator(sim, broker.port(), dev.root() + "/configs",
                              QStringList{"--ecu-step", "50"} + sim_options);
  QVERIFY(sim.waitForStarted());

  LogCapture log;
  bool saw_connecting = false;
  bool reached_home = false;
  // run_frontend() does not return while the shell is running, so the test can look at it only
  // from a timer inside the same event loop.
  QTimer probe;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&probe, &QTimer::timeout, [&] {
    QStackedWidget* stack = nullptr;
    QPushButton* indicator = nullptr;
    // The front end does not hand out its window, so the widgets are found by object name among
    // the top-level windows. Both are null until the shell is built, and the conditions below
    // allow for that.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!stack) stack = w->findChild<QStackedWidget*>("stackedWidget");
      if (!indicator) indicator = w->findChild<QPushButton*>("btnIndicater");
    }
    if (stack && stack->currentIndex() == 3) saw_connecting = true;
    // The log line is needed because red is also the start-up look. Without it, the run with
    // --no-ecu could pass as soon as Home shows, before the status report has been handled.
    const bool done = stack && stack->currentIndex() == 2 && indicator &&
                      indicator->styleSheet() == (green ? diag::onECU : diag::NoECU) &&
                      log.contains(QStringLiteral("HANDLE CALLED==========>"));
    if (done) reached_home = true;
    // After 20 seconds the run is ended in the same way, but with reached_home still false. A
    // shell that never gets there fails the check below instead of hanging the test.
    if (done || clock.elapsed() > 20000) {
      probe.stop();
      // The timer is stopped first, so the signal is raised just once. The front end has to turn
      // it into an orderly end and return 0; without its handler the signal would kill the test
      // program.
      std::raise(SIGTERM);
    }
  });
  probe.start(20);
  auto* app = static_cast<QApplication*>(QCoreApplication::instance());
  const int rc = diag::run_frontend(*app, dev.paths(), "127.0.0.1", broker.port());
  // The simulator is stopped before the first check, since a failing QCOMPARE leaves the function
  // at once. Waiting for it also means it is no longer writing when ecu_info.json is read.
  sim.terminate();
  sim.waitForFinished(5000);

  QCOMPARE(rc, 0);
  QVERIFY(saw_connecting);
  QVERIFY(reached_home);
  QVERIFY(log.contains(QStringLiteral("Loading closed.")));
  // The simulator wrote the connected ECU's identity and its live parameters.
  const QByteArray ecu_info = dev.read("configs/ecu_info.json");
  // Compared with green, not merely required: with --no-ecu these entries must be absent, so the
  // file still holds the empty objects written above.
  QCOMPARE(ecu_info.contains("\"RPM\": 1"), green);
  QCOMPARE(ecu_info.contains("\"ECUNM\": \"SIM-ECU\""), green);
  // The shell's window must be gone once run_frontend() returns. Some other top-level widget may
  // remain, as long as the first one does not hold the page stack.
  QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
          !QApplication::topLevelWidgets().first()->findChild<QStackedWidget*>("stackedWidget"));
}

// Supplies main() with a QApplication, which the simulator test casts to and passes on. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
