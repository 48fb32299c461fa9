// The DTC page: its waits with the counting-down overlay, the delayed stop command
// and DTC request, the tiles of a report, the notice label, clearing behind its
// confirmation box, the navigation lock, opening documents, and a full read and
// clear through a real broker with the simulator as the diagnostic service.
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/DTC_map.h"
#include "pages/btnstyle.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/pdf.h"
#include "pages/viewer/pdf_viewer.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/countdown_overlay.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace diag;
using namespace std::chrono_literals;
using diag::test::BusProbe;
using diag::test::Finger;
using diag::test::LogCapture;
using diag::test::pump;
using diag::test::RecordingPublisher;
using diag::test::start_simulator;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

// One countdown second in the tests: the 20 s wait takes 20 x this.
constexpr int SECOND_MS = 25;

// Builds a DTC report as the page receives it. A kind without codes is passed as Json::array(), so
// its key is still present and holds an empty list.
Json report(Json stored, Json pending, Json permanent) {
  return Json{{"TYP", 1}, {"CMD", 1}, {"DATA", {{"STRDTC", stored}, {"PNDDTC", pending}, {"PRMDTC", permanent}}}};
}

// Publishes with the time since the recorder was made.
class TimedPublisher : public Publisher {
 public:
  // The clock runs from construction. A test that measures delays restarts it just before the call
  // it times, so that building the page does not count.
  TimedPublisher() { clock.start(); }
  // Returns true, so the page sees a publish that worked, and keeps the message together with its
  // time of arrival.
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
    sent.push_back({clock.elapsed(), {topic, payload, qos, retain}});
    return true;
  }
  struct Sent {
    qint64 ms;
    diag::test::Published msg;
  };
  std::vector<Sent> sent;
  QElapsedTimer clock;
};

}  // namespace

// A check helper's failure ends the calling test too.
#define CHECK(call)                         \
  do {                                      \
    call;                                   \
    if (QTest::currentTestFailed()) return; \
  } while (0)

// The fixture owns the window, the form, the navigation gate and the presence flag; each test
// makes its own page on top of them through make_page(). The verify functions check the two
// resting states of the page, waiting and idle, and the tests drive it from one to the other.
class TestDtcPage : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init() and cleanup() by name around each test function, and around each row of a
  // test with data, so no row inherits the state of the one before.
  void init();
  void cleanup();

  void construction_draws_nothing_and_publishes_nothing();
  void disabled_buttons_look_disabled();
  void default_wait_is_twenty_seconds_of_one_second_ticks();
  void countdown_texts_over_time();
  void new_wait_restarts_the_countdown();
  void stop_then_request_after_their_delays();
  void transitions_data();
  void transitions();
  void tiles_fill_rows_of_three_in_kind_order();
  void code_texts_are_shown_as_text();
  void confirmation_box_data();
  void confirmation_box();
  void late_cleared_notice_leaves_one_label();
  void any_message_removes_the_notice();
  void report_while_another_page_shows();
  void report_is_drawn_in_one_repaint();
  void tiles_look_as_with_their_own_label_sheets();
  void notice_label_geometry();
  void double_tap_and_wire_diagram_open_documents();
  void a_finger_scrolls_the_codes_and_double_taps_the_last();
  void read_and_clear_through_broker_and_simulator();

 private:
  std::unique_ptr<DynamicDTCPage> make_page(Publisher& pub);
  void verify_waiting(DynamicDTCPage& p, const QString& overlay_text);
  void verify_idle(DynamicDTCPage& p);
  QString notice(DynamicDTCPage& p);
  int notice_count(DynamicDTCPage& p);
  QList<DtcTile*> tiles(DynamicDTCPage& p);
  int codes_drawn(DynamicDTCPage& p);

  std::unique_ptr<TempDevice> dev_;
  // Deleted by hand in cleanup(). The widget pointers in form_ point into this window, so they are
  // good only between init() and cleanup().
  QWidget* window_ = nullptr;
  Form form_;
  std::unique_ptr<NavigationGate> gate_;
  EcuPresence presence_;  // the router's flag, which the page reads
};

// The order matters: the configuration is on disk before a page can read it, and the form is
// filled by make_form_window() before the gate is built on it.
void TestDtcPage::init() {
  dev_ = std::make_unique<TempDevice>();
  // The engine type names the folder for documents. The test that opens a PDF writes it under
  // configs/dtc/Jeep, so the two must agree.
  dev_->write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Jeep"}}}});
  presence_ = EcuPresence{};
  form_ = Form{};
  window_ = diag::test::make_form_window(form_, [](Form& f) -> QWidget* { return f.page_4; });
  gate_ = std::make_unique<NavigationGate>(form_);
  // Running state: navigation open, logo enabled.
  gate_->open(NavigationGate::Variant::Sidebar);
  form_.btnSetting->setEnabled(true);
}

// The pages are locals of the tests and are gone by now, so the window can be deleted without a
// page still using it.
void TestDtcPage::cleanup() {
  delete window_;
  window_ = nullptr;
  dev_.reset();
}

// Shortens the second before any wait can start: the wait of 20 seconds then takes 20 x 25 = 500
// ms. Tests that need slower ticks set second_ms again afterwards.
std::unique_ptr<DynamicDTCPage> TestDtcPage::make_page(Publisher& pub) {
  auto p = std::make_unique<DynamicDTCPage>(form_.page_4, pub, *gate_, dev_->paths(), presence_);
  p->second_ms = SECOND_MS;
  return p;
}

// Checks the whole locked state: the overlay covers the content area with the given text, and the
// content, the three buttons and the navigation are disabled. A failure returns only from this
// function, so callers wrap it in CHECK.
void TestDtcPage::verify_waiting(DynamicDTCPage& p, const QString& overlay_text) {
  QVERIFY(p.loading_overlay());
  QCOMPARE(p.loading_overlay()->attached_to(), p.content_widget);
  QVERIFY(p.loading_overlay()->isVisible());
  QCOMPARE(p.loading_overlay()->size(), QSize(881, 600));
  QCOMPARE(p.loading_overlay()->label->text(), overlay_text);
  QVERIFY(!p.content_widget->isEnabled());
  QVERIFY(!p.Read_DTC_button->isEnabled());
  QVERIFY(!p.clear_button->isEnabled());
  QVERIFY(!p.Wiring_Diagram_button->isEnabled());
  QVERIFY(!form_.sidebar_enabled);
  QVERIFY(!form_.listWidget->isEnabled());
  QVERIFY(!form_.btnSetting->isEnabled());
  // The list widget and its items are enabled separately, so the flags of the items are checked as
  // well.
  for (int i = 0; i < form_.listWidget->count(); ++i)
    QVERIFY(!(form_.listWidget->item(i)->flags() & Qt::ItemIsEnabled));
}

// Checks that nothing of a wait is left: no overlay, both timers stopped, navigation open. The
// three buttons are left to the caller, because "Clear DTC" ends enabled or disabled depending on
// the outcome.
void TestDtcPage::verify_idle(DynamicDTCPage& p) {
  QVERIFY(!p.loading_overlay());
  QVERIFY(!p.countdown->countdown_timer().isActive());
  QVERIFY(!p.countdown->expiry_timer().isActive());
  // Looks for the widgets themselves too, since an overlay the page has let go of could still lie
  // over the content.
  QVERIFY(p.content_widget->findChildren<LoadingWindow*>().isEmpty());
  QVERIFY(p.content_widget->isEnabled());
  QVERIFY(form_.sidebar_enabled);
  QVERIFY(form_.listWidget->isEnabled());
  QVERIFY(form_.btnSetting->isEnabled());
  for (int i = 0; i < form_.listWidget->count(); ++i) QVERIFY(form_.listWidget->item(i)->flags() & Qt::ItemIsEnabled);
}

// An empty string stands for "no overlay", so the polling macros can call this even after the
// overlay has gone.
static QString overlay_text(const DynamicDTCPage& p) {
  return p.loading_overlay() ? p.loading_overlay()->label->text() : QString();
}

// Gives an empty string when there is no label. Tests that must tell a missing label from one with
// no text, or find two of them, use notice_count().
QString TestDtcPage::notice(DynamicDTCPage& p) {
  const auto labels = p.content_widget->findChildren<QLabel*>("no_dtc_label", Qt::FindDirectChildrenOnly);
  return labels.isEmpty() ? QString() : labels.first()->text();
}

int TestDtcPage::notice_count(DynamicDTCPage& p) {
  return int(p.content_widget->findChildren<QLabel*>("no_dtc_label", Qt::FindDirectChildrenOnly).size());
}

// Finds only tiles that exist as widgets, so it suits short reports on a page that is showing. For
// long or hidden grids use codes_drawn().
QList<DtcTile*> TestDtcPage::tiles(DynamicDTCPage& p) { return p.content_widget->findChildren<DtcTile*>(); }

// The codes in the grid: the grid makes tile widgets only for the rows in view.
int TestDtcPage::codes_drawn(DynamicDTCPage& p) {
  // No grid at all counts as no codes.
  auto* grid = p.content_widget->findChild<DtcGrid*>();
  return grid ? grid->count() : 0;
}

// ---------------------------------------------------------------- tests

void TestDtcPage::construction_draws_nothing_and_publishes_nothing() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  QCOMPARE(p->Read_DTC_button->text(), QStringLiteral("Read DTC"));
  QCOMPARE(p->clear_button->text(), QStringLiteral("Clear DTC"));
  QCOMPARE(p->Wiring_Diagram_button->text(), QStringLiteral("Wire Diagram"));
  QCOMPARE(p->Read_DTC_button->size(), QSize(120, 40));
  QCOMPARE(p->clear_button->size(), QSize(120, 40));
  QCOMPARE(p->Wiring_Diagram_button->size(), QSize(140, 40));
  pump(50);  // let the page lay itself out
  for (QPushButton* b : {p->Read_DTC_button, p->clear_button, p->Wiring_Diagram_button}) {
    QVERIFY(b->isEnabled());
    const QString qss = b->styleSheet();
    QCOMPARE(test::style_rule(qss, QStringLiteral("QPushButton")),
             (QStringList{"background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #33b3b3, stop:0.5 #009999, "
                          "stop:1 #006666)",
                          "border: 1px solid #006666", "color: white", "font-weight: bold", "font-size: 14px",
                          "border-radius: 8px", "padding: 8px 16px"}));
    QCOMPARE(test::style_rule(qss, QStringLiteral("QPushButton:hover")),
             (QStringList{"background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4dd2d2, stop:0.5 #00b3b3, "
                          "stop:1 #008080)",
                          "border: 1px solid #009999"}));
    QCOMPARE(test::style_rule(qss, QStringLiteral("QPushButton:pressed")),
             (QStringList{"background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #008080, stop:0.5 #006666, "
                          "stop:1 #004c4c)",
                          "border: 1px solid #004c4c", "padding-left: 10px", "padding-top: 10px"}));
  }
  // Buttons below the content, left to right.
  QVERIFY(p->Read_DTC_button->x() < p->clear_button->x());
  QVERIFY(p->clear_button->x() < p->Wiring_Diagram_button->x());
  QVERIFY(p->content_widget->geometry().bottom() < p->Read_DTC_button->y());
  QCOMPARE(p->content_layout->count(), 0);
  // Longer than the delays of the two commands of a read, so a request started by the constructor
  // would have been recorded by now.
  pump(300);
  QVERIFY(pub.messages.empty());
  QCOMPARE(p->get_fi(), 0);
  p->set_fi(1);
  QCOMPARE(p->get_fi(), 1);
  // set_fi() writes through to the object handed to the constructor, so others holding it see the
  // change.
  QCOMPARE(presence_.get(0), 1);
}

// Renders one button with different sheets and states and compares the pixels: the enabled look
// must match the reference exactly, while the disabled one must lose its white text and most of
// its gradient but keep its outline.
void TestDtcPage::disabled_buttons_look_disabled() {
  // The enabled look as the page has always drawn it.
  const QString enabled_look = QStringLiteral(
      "QPushButton {"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #33b3b3, stop:0.5 #009999, stop:1 #006666);"
      " border: 1px solid #006666; color: white; font-weight: bold; font-size: 14px;"
      " border-radius: 8px; padding: 8px 16px; }");
  auto picture = [](const QString& sheet, bool enabled) {
    QPushButton b(QStringLiteral("Clear DTC"));
    b.setFixedSize(120, 40);
    b.setStyleSheet(sheet);
    b.setEnabled(enabled);
    // On a transparent ground, so that the alpha channel is the button's shape.
    QImage img(b.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the
    // transparent ground and hide the shape of the button.
    b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  // Keeps only the alpha channel, so two pictures with different colours but the same outline
  // compare equal.
  auto shape = [](const QImage& img) { return img.convertToFormat(QImage::Format_Alpha8); };
  auto count = [](const QImage& img, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    return n;
  };
  // The gradient's fall in lightness from the top to the bottom, beside the text.
  auto fall = [](const QImage& img) { return img.pixelColor(6, 3).lightness() - img.pixelColor(6, 36).lightness(); };

  const QImage enabled = picture(btnstyle, true);
  QCOMPARE(enabled, picture(enabled_look, true));
  const QImage disabled = picture(btnstyle, false);
  // Makes sure the count finds the text at all; otherwise the zero for the disabled button would
  // prove nothing.
  QVERIFY(count(enabled, Qt::white) > 20);
  QCOMPARE(count(disabled, Qt::white), 0);  // the text is greyed
  // The enabled gradient runs from #33b3b3, lightness 115, to #006666, lightness 51, so it falls
  // by at most 64. The disabled one must fall by less than half of what was measured.
  QVERIFY2(fall(disabled) < fall(enabled) / 2,
           qPrintable(QStringLiteral("%1 vs %2").arg(fall(disabled)).arg(fall(enabled))));
  QCOMPARE(shape(disabled), shape(enabled));
  // Shows that the comparison of shapes above was not between two plain rectangles.
  QVERIFY(shape(enabled).pixelColor(0, 0).alpha() < 255);  // the corners are rounded
}

void TestDtcPage::default_wait_is_twenty_seconds_of_one_second_ticks() {
  RecordingPublisher pub;
  // Made without make_page(), which would shorten the second; the intervals checked here are those
  // of the real page.
  DynamicDTCPage p(form_.page_4, pub, *gate_, dev_->paths(), presence_);
  p.load_dtc_info(0);
  // A wait runs on two timers: a repeating one that changes the text and a single-shot one that
  // ends the wait.
  QVERIFY(p.countdown->countdown_timer().isActive() && p.countdown->expiry_timer().isActive());
  QCOMPARE(p.countdown->countdown_timer().interval(), 1000);
  QVERIFY(!p.countdown->countdown_timer().isSingleShot());
  QCOMPARE(p.countdown->expiry_timer().interval(), 20000);
  QVERIFY(p.countdown->expiry_timer().isSingleShot());
  // The number is missing until the first tick, hence the bare "(s)".
  QCOMPARE(p.loading_overlay()->label->text(), QStringLiteral("Fetching DTC Codes... (s)"));
}

void TestDtcPage::countdown_texts_over_time() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  // With 100 ms to a second the whole wait takes 2 s, well inside the limit of 20 s below.
  p->second_ms = 100;
  LogCapture log;
  p->load_dtc_info(0);
  CHECK(verify_waiting(*p, "Fetching DTC Codes... (s)"));
  QVERIFY(log.contains("[DynamicDTCPage] 🔄 Loading animation started (timer reset)."));
  // This line is logged inside load_dtc_info() itself, although the two commands leave only after
  // their delays.
  QVERIFY(log.contains("[DynamicDTCPage] 📡 Sent STOP + DTC request"));

  // Read the text after each of the page's own ticks.
  QStringList seen;
  // Connected after the wait has started, so it runs behind slots connected to the same timer
  // earlier and reads the text they have just set. Repeated texts are stored once.
  connect(&p->countdown->countdown_timer(), &QTimer::timeout, this, [&] {
    if (p->loading_overlay() && (seen.isEmpty() || seen.last() != p->loading_overlay()->label->text()))
      seen << p->loading_overlay()->label->text();
  });
  QTRY_VERIFY_WITH_TIMEOUT(!p->loading_overlay(), 20000);

  QStringList expected;
  // Counts from 19 down to 0 with two digits, so 9 gives "(09s)". That makes 20 texts; mid(0, 19)
  // below is the same list without the final "(00s)".
  for (int s = 19; s >= 0; --s) expected << QStringLiteral("Fetching DTC Codes... (%1s)").arg(s, 2, 10, QChar('0'));
  // The last tick and the end of the wait fall on the same moment; either may come first.
  QVERIFY2(seen == expected || seen == expected.mid(0, 19), qPrintable(seen.join(" | ")));
  QVERIFY(log.contains("[DynamicDTCPage] ⏱ Loading auto-hidden after timeout."));
}

// Restarts a wait after its third tick. The text must go back to "(s)" and then to 19; a countdown
// that merely ran on would show 16.
void TestDtcPage::new_wait_restarts_the_countdown() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->second_ms = 200;  // long enough to see each number
  p->load_dtc_info(0);
  QTRY_COMPARE_WITH_TIMEOUT(overlay_text(*p), QStringLiteral("Fetching DTC Codes... (17s)"), 3000);
  p->_show_loading("Fetching DTC Codes...");
  QCOMPARE(overlay_text(*p), QStringLiteral("Fetching DTC Codes... (s)"));
  // Counted before any event is handled, so an old overlay that was still a child and only queued
  // for deletion would be counted too.
  QCOMPARE(p->content_widget->findChildren<LoadingWindow*>().size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(overlay_text(*p), QStringLiteral("Fetching DTC Codes... (19s)"), 3000);
}

// Neither command may leave at once, the stop must come before the request, and a report arriving
// in between must not hold either back.
void TestDtcPage::stop_then_request_after_their_delays() {
  TimedPublisher pub;
  auto p = make_page(pub);
  // Leaves the time spent building the page out of the measurement.
  pub.clock.restart();
  p->load_dtc_info(0);
  QVERIFY(pub.sent.empty());  // nothing goes out at once
  // A report that comes before the commands left cancels neither of them.
  QTimer::singleShot(30, this, [&] { p->on_mqtt_response(report({"P0300"}, Json::array(), Json::array())); });
  QTRY_COMPARE_WITH_TIMEOUT(pub.sent.size(), size_t(2), 2000);
  // Gives a third, unwanted command time to show up before the count is checked again.
  pump(100);
  QCOMPARE(pub.sent.size(), size_t(2));
  QCOMPARE(pub.sent[0].msg.topic, std::string("dt/ui_to_app/cmd"));
  // Payloads are compared as text, so the spaces after the colons and commas count as well.
  QCOMPARE(pub.sent[0].msg.payload, std::string(R"({"TYP": 1, "CMD": 3})"));
  QCOMPARE(pub.sent[1].msg.topic, std::string("dt/ui_to_app/cmd"));
  QCOMPARE(pub.sent[1].msg.payload, std::string(R"({"TYP": 1, "CMD": 1})"));
  for (const auto& s : pub.sent) {
    QCOMPARE(s.msg.qos, 0);
    QCOMPARE(s.msg.retain, false);
  }
  // Only lower limits are checked, since a busy machine may deliver late. They lie slightly under
  // the round figures because a timer can fire a little early.
  QVERIFY2(pub.sent[0].ms >= 95, qPrintable(QString::number(pub.sent[0].ms)));
  QVERIFY2(pub.sent[1].ms >= 195, qPrintable(QString::number(pub.sent[1].ms)));
  // The tile from the early report is still there: sending the delayed commands does not empty the
  // page.
  QCOMPARE(tiles(*p).size(), 1);
}

// Each row: how the wait starts, what ends it, and what the page shows afterwards.
void TestDtcPage::transitions_data() {
  // fi is the presence flag: with 0 the read asks the ECU, with 1 the page only waits, and other
  // values are refused.
  QTest::addColumn<int>("fi");
  QTest::addColumn<bool>("clearing");    // started by "Clear DTC" answered Yes
  QTest::addColumn<QString>("overlay");  // the overlay text at once; "" for no wait
  QTest::addColumn<QString>("event");    // "report", "cleared" or "timeout"
  QTest::addColumn<QString>("payload");  // the report for "report"
  QTest::addColumn<QString>("notice");   // "" for none
  QTest::addColumn<int>("tiles");
  QTest::addColumn<bool>("clear_enabled");  // "Read DTC" and "Wire Diagram" always end enabled
  QTest::addColumn<QStringList>("published");
  QTest::addColumn<QString>("log");  // a line that must be there

  // These are the exact texts of the commands, in the order the page would send them.
  const QString stop = R"({"TYP": 1, "CMD": 3})", req = R"({"TYP": 1, "CMD": 1})", clr = R"({"TYP": 1, "CMD": 4})";
  const QString codes = R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": ["P0300"], "PNDDTC": ["P0420"], "PRMDTC": []}})";
  const QString empty = R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": [], "PNDDTC": [], "PRMDTC": []}})";
  // Which of these two lines appears tells how the wait ended: the first for the timeout and for
  // _hide_loading() with a notice, the second for a report.
  const QString auto_hidden = "[DynamicDTCPage] ⏱ Loading auto-hidden after timeout.";
  const QString stopped = "[DynamicDTCPage] ✅ Loading animation stopped manually.";

  QTest::newRow("read, ECU present, report with codes")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "report" << codes << "" << 2 << true << QStringList{stop, req}
      << R"([DynamicDTCPage] ✅ Received DTC packet: ["P0300", "P0420"])";
  // An empty report is a real answer: it shows a notice and leaves "Clear DTC" disabled, as there
  // is nothing to clear.
  QTest::newRow("read, ECU present, empty report")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "report" << empty << "No DTC found" << 0 << false << QStringList{stop, req}
      << "[DynamicDTCPage] ✅ Received DTC packet: []";
  // A report with no DATA at all counts as one without codes, unlike the two malformed reports
  // that follow.
  QTest::newRow("read, ECU present, report without lists")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "report"
      << R"({"TYP": 1, "CMD": 1})"
      << "No DTC found" << 0 << false << QStringList{stop, req} << stopped;
  // A malformed report ends the wait and unlocks the page but shows no notice, and "Clear DTC"
  // stays usable, because nothing is known about the codes.
  QTest::newRow("read, ECU present, DATA not an object")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "report"
      << R"({"TYP": 1, "CMD": 1, "DATA": [1]})"
      << "" << 0 << true << QStringList{stop, req}
      << "[DynamicDTCPage] ❌ Failed to process DTC data: DATA is not an object";
  QTest::newRow("read, ECU present, a list that is not a list")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "report"
      << R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": "P0300"}})"
      << "" << 0 << true << QStringList{stop, req}
      << "[DynamicDTCPage] ❌ Failed to process DTC data: STRDTC is not a list";
  // No answer is not an empty answer.
  QTest::newRow("read, ECU present, no answer")
      << 0 << false << "Fetching DTC Codes... (s)"
      << "timeout"
      << ""
      << "No response from ECU" << 0 << false << QStringList{stop, req} << auto_hidden;
  // Without an ECU the page publishes nothing, yet it still waits the full time before giving the
  // notice.
  QTest::newRow("read, no ECU, no answer") << 1 << false << "Connecting to ECU... (s)"
                                           << "timeout"
                                           << ""
                                           << "No response from ECU" << 0 << false << QStringList{} << auto_hidden;
  // The presence flag decides only what is sent; a report is drawn whatever the flag says.
  QTest::newRow("read, no ECU, a report comes all the same")
      << 1 << false << "Connecting to ECU... (s)"
      << "report" << codes << "" << 2 << true << QStringList{} << stopped;
  // 7 is neither 0 nor 1. No wait starts and nothing is sent, but the tiles of the previous report
  // are removed all the same.
  QTest::newRow("read, invalid presence flag")
      << 7 << false << ""
      << ""
      << ""
      << "" << 0 << true << QStringList{} << "[DynamicDTCPage] ❌ Invalid ECU status (FI)";
  QTest::newRow("clearing confirmed") << 0 << true << "Clearing DTC Codes.. (s)"
                                      << "cleared"
                                      << ""
                                      << "Cleared DTC codes..." << 0 << false << QStringList{clr} << auto_hidden;
  QTest::newRow("clearing not confirmed") << 0 << true << "Clearing DTC Codes.. (s)"
                                          << "timeout"
                                          << ""
                                          << "Clearing not confirmed" << 0 << false << QStringList{clr} << auto_hidden;
  // Clearing sends its command even with the flag at 1, where a read would send nothing.
  QTest::newRow("clearing without ECU does not look at the flag")
      << 1 << true << "Clearing DTC Codes.. (s)"
      << "cleared"
      << ""
      << "Cleared DTC codes..." << 0 << false << QStringList{clr} << "✅ User confirmed DTC clear.";
  QTest::newRow("clearing ended by a report") << 0 << true << "Clearing DTC Codes.. (s)"
                                              << "report" << codes << "" << 2 << true << QStringList{clr} << stopped;
}

// Runs one row: put tiles on the page, start the wait, check the locked state, let the delayed
// commands leave, end the wait, then check what remains.
void TestDtcPage::transitions() {
  QFETCH(int, fi);
  QFETCH(bool, clearing);
  QFETCH(QString, overlay);
  QFETCH(QString, event);
  QFETCH(QString, payload);
  QFETCH(QString, notice);
  QFETCH(int, tiles);
  QFETCH(bool, clear_enabled);
  QFETCH(QStringList, published);
  QFETCH(QString, log);

  RecordingPublisher pub;
  auto p = make_page(pub);
  // Only the rows that wait for the end of the wait shorten it.
  if (event != "timeout") p->second_ms = 1000;
  p->set_fi(fi);
  // Something on the page from before: the new wait empties it.
  p->on_mqtt_response(report({"P0171", "P0128", "P0442"}, Json::array(), Json::array()));
  // The this-> is needed because the fetched column named tiles hides the member function; the
  // same goes for notice below.
  QCOMPARE(this->tiles(*p).size(), 3);
  // Started only now, so the lines logged for the preparatory report cannot satisfy the check at
  // the end.
  LogCapture capture;

  if (clearing) {
    test::ModalBoxes boxes;
    // The answer is set up in advance because clear_dtc_action() does not come back until its box
    // has been answered.
    boxes.answer(QMessageBox::Yes);
    p->clear_dtc_action();
  } else {
    p->load_dtc_info(0);
  }
  // Checked right after the call: the old tiles go when the wait starts, not when an answer
  // arrives.
  QCOMPARE(this->tiles(*p).size(), 0);
  if (overlay.isEmpty()) {
    QVERIFY(!p->loading_overlay());
    QVERIFY(p->Read_DTC_button->isEnabled());
    QVERIFY(p->clear_button->isEnabled());
  } else {
    CHECK(verify_waiting(*p, overlay));
  }
  pump(250);  // both delayed commands are out by now

  if (event == "report") {
    p->on_mqtt_response(*parse_json(payload.toStdString()));
  } else if (event == "cleared") {
    // The same call the message handler in the broker test makes when the DTC_CLEARED message
    // comes in.
    p->_hide_loading(true, "Cleared DTC codes...");
  } else if (event == "timeout") {
    // The limit is 20 x 25 x 10 = 5000 ms, ten times the length of the shortened wait.
    QTRY_VERIFY_WITH_TIMEOUT(!p->loading_overlay(), 20 * SECOND_MS * 10);
  }

  CHECK(verify_idle(*p));
  QCOMPARE(this->notice(*p), notice);
  QCOMPARE(notice_count(*p), notice.isEmpty() ? 0 : 1);
  QCOMPARE(this->tiles(*p).size(), tiles);
  QVERIFY(p->Read_DTC_button->isEnabled());
  QVERIFY(p->Wiring_Diagram_button->isEnabled());
  QCOMPARE(p->clear_button->isEnabled(), clear_enabled);
  // Waits once more, so that a command sent after the end of the wait would also be in the list.
  pump(250);
  QStringList sent;
  for (const auto& m : pub.messages) {
    QCOMPARE(m.topic, std::string("dt/ui_to_app/cmd"));
    sent << QString::fromStdString(m.payload);
  }
  QCOMPARE(sent, published);
  QVERIFY2(capture.contains(log), qPrintable(capture.lines().join("\n")));
}

// The codes fill the grid as one sequence, stored, then pending, then permanent, and a new kind
// does not begin a new row. With three columns the code at index i sits in row i / 3, column i %
// 3.
void TestDtcPage::tiles_fill_rows_of_three_in_kind_order() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->load_dtc_info(0);
  // Seven codes: P0455 has index 5 and lands in row 1, column 2; P1E3F has index 6 and begins row
  // 2.
  p->on_mqtt_response(report({"P0300", "P0171", "P0420"}, {"P0128", "P0442"}, {"P0455", "P1E3F"}));
  CHECK(verify_idle(*p));
  QCOMPARE(p->str_dtc, (QStringList{"P0300", "P0171", "P0420"}));
  QCOMPARE(p->pnd_dtc, (QStringList{"P0128", "P0442"}));
  QCOMPARE(p->prm_dtc, (QStringList{"P0455", "P1E3F"}));

  QCOMPARE(p->content_layout->count(), 1);
  auto* scroll = qobject_cast<QScrollArea*>(p->content_layout->itemAt(0)->widget());
  QVERIFY(scroll);
  QVERIFY(scroll->widgetResizable());
  QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
  auto* grid = qobject_cast<QGridLayout*>(scroll->widget()->layout());
  QVERIFY(grid);
  QCOMPARE(grid->spacing(), 20);
  QCOMPARE(grid->contentsMargins(), QMargins(20, 20, 20, 20));

  struct Want {
    int row, col;
    const char* kind;
    const char* code;
    const char* description;
  };
  // A null description means that the expected text is looked up in the table instead of being
  // written out here.
  const Want want[] = {
      {0, 0, "Stored", "P0300", "Random/Multiple Cylinder Misfire Detected"},
      {0, 1, "Stored", "P0171", "System Too Lean (Bank 1)"},
      {0, 2, "Stored", "P0420", "Catalyst System Efficiency Below Threshold (Bank 1)"},
      {1, 0, "Pending", "P0128", nullptr},
      {1, 1, "Pending", "P0442", "Evaporative Emission Control System Leak Detected (small leak)"},
      {1, 2, "Permanent", "P0455", "Evaporative Emission Control System Leak Detected (large leak)"},
      {2, 0, "Permanent", "P1E3F", "Please refer DTC Document"},
  };
  QCOMPARE(grid->count(), 7);
  for (const Want& w : want) {
    auto* tile = qobject_cast<DtcTile*>(grid->itemAtPosition(w.row, w.col)->widget());
    QVERIFY(tile);
    QCOMPARE(tile->code, QString(w.code));
    QCOMPARE(tile->minimumSize(), QSize(200, 120));
    QCOMPARE(test::style_rule(tile->styleSheet(), QStringLiteral("QFrame#dtc_tile")),
             (QStringList{"background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(255, 255, 255, 90), "
                          "stop:0.5 rgba(98, 249, 249, 64), stop:1 rgba(47, 163, 163, 38))",
                          "border-radius: 12px", "border: 3px solid rgba(98, 249, 249, 51)"}));
    auto* code_label = tile->findChild<QLabel*>("dtc_code_label");
    QCOMPARE(code_label->text(),
             QStringLiteral("<b style='color:#333;'>%1</b> : <span style='color:blue;'>%2</span>").arg(w.kind, w.code));
    QCOMPARE(code_label->font().pointSize(), 12);
    QVERIFY(code_label->font().bold());
    auto* desc = tile->findChild<QLabel*>("dtc_desc_label");
    QVERIFY(desc->wordWrap());
    // P1E3F is not in the table, so its tile carries the fallback text.
    QCOMPARE(desc->text(), w.description ? QString(w.description) : dtc_description(std::string_view(w.code)));
  }
  QVERIFY(p->Read_DTC_button->isEnabled() && p->clear_button->isEnabled() && p->Wiring_Diagram_button->isEnabled());
}

void TestDtcPage::code_texts_are_shown_as_text() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  // A number as a code shows its digits; markup in a code is not interpreted.
  p->on_mqtt_response(report(Json::array({1234, "<img src='x'>"}), Json::array(), Json::array()));
  const auto t = tiles(*p);
  QCOMPARE(t.size(), 2);
  QCOMPARE(t[0]->code, QStringLiteral("1234"));
  // A single quote may arrive escaped or plain. What counts is that the angle brackets are
  // escaped, because the label shows rich text.
  QVERIFY(t[1]->findChild<QLabel*>("dtc_code_label")->text().contains("&lt;img src=&#x27;x&#x27;&gt;") ||
          t[1]->findChild<QLabel*>("dtc_code_label")->text().contains("&lt;img src='x'&gt;"));
  QCOMPARE(t[1]->findChild<QLabel*>("dtc_desc_label")->text(), QStringLiteral("Please refer DTC Document"));
}

void TestDtcPage::confirmation_box_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("clears");
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
  QTest::newRow("No") << int(QMessageBox::No) << false;
  QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
}

// Answers the box in three ways. Only Yes may send the command, empty the page and lock it; No and
// Cancel must leave everything as it was.
void TestDtcPage::confirmation_box() {
  QFETCH(int, answer);
  QFETCH(bool, clears);
  RecordingPublisher pub;
  auto p = make_page(pub);
  // Ticks of 200 ms make the wait 4 s long, so the text of the first tick can be caught and the
  // wait does not end within the test.
  p->second_ms = 200;
  p->on_mqtt_response(report({"P0300"}, {"P0420"}, Json::array()));
  LogCapture log;

  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::StandardButton(answer));
  p->clear_dtc_action();
  QCOMPARE(boxes.seen.size(), size_t(1));
  QCOMPARE(boxes.seen[0].title, QStringLiteral("Confirm Clear DTC"));
  QCOMPARE(boxes.seen[0].text, QStringLiteral("Are you sure you want to clear all Diagnostic Trouble Codes?"));
  QCOMPARE(boxes.seen[0].standard_buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);

  if (clears) {
    // The command goes out at once, before any wait.
    QCOMPARE(pub.payloads(), (std::vector<std::string>{R"({"TYP": 1, "CMD": 4})"}));
    QVERIFY(log.contains("✅ User confirmed DTC clear."));
    CHECK(verify_waiting(*p, "Clearing DTC Codes.. (s)"));
    QCOMPARE(tiles(*p).size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(overlay_text(*p), QStringLiteral("Clearing DTC Codes.. (19s)"), 3000);
    pump(300);
    QCOMPARE(pub.messages.size(), size_t(1));  // no read follows by itself
  } else {
    // Long enough for a delayed command to show itself, had the refused box started one.
    pump(300);
    QVERIFY(pub.messages.empty());
    QVERIFY(log.contains("❌ DTC clear aborted."));
    QCOMPARE(tiles(*p).size(), 2);
    QVERIFY(!p->loading_overlay());
    QVERIFY(p->clear_button->isEnabled());
    QVERIFY(form_.sidebar_enabled);
  }
}

// Lets the clearing time out first and then delivers the confirmation, once and then again. The
// page must cope with _hide_loading() when no wait is running.
void TestDtcPage::late_cleared_notice_leaves_one_label() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::Yes);
  p->clear_dtc_action();
  QTRY_COMPARE_WITH_TIMEOUT(notice(*p), QStringLiteral("Clearing not confirmed"), 20 * SECOND_MS * 10);
  // The confirmation comes after all: it replaces the notice, never adds a second.
  p->_hide_loading(true, "Cleared DTC codes...");
  QCOMPARE(notice_count(*p), 1);
  QCOMPARE(notice(*p), QStringLiteral("Cleared DTC codes..."));
  p->_hide_loading(true, "Cleared DTC codes...");
  QCOMPARE(notice_count(*p), 1);
  CHECK(verify_idle(*p));

  // Goes through the real button, which shows that "Read DTC" works after a clearing and that a
  // new wait removes the notice.
  QTest::mouseClick(p->Read_DTC_button, Qt::LeftButton);
  QCOMPARE(notice_count(*p), 0);
  CHECK(verify_waiting(*p, "Fetching DTC Codes... (s)"));
}

void TestDtcPage::any_message_removes_the_notice() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  // An empty report puts up the notice and disables "Clear DTC", which is the starting point for
  // the message below.
  p->on_mqtt_response(report(Json::array(), Json::array(), Json::array()));
  QCOMPARE(notice(*p), QStringLiteral("No DTC found"));
  QVERIFY(!p->clear_button->isEnabled());
  // CMD 2 is not a report, so no codes are drawn, but the notice is removed even so.
  p->on_mqtt_response(Json{{"TYP", 1}, {"CMD", 2}, {"DATA", Json::object()}});
  QCOMPARE(notice_count(*p), 0);
  QVERIFY(!p->clear_button->isEnabled());  // nothing else changes
}

void TestDtcPage::report_while_another_page_shows() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->load_dtc_info(0);
  // The wait began while the page was showing; the report now reaches it hidden. Tiles are made
  // only for rows in view, so the codes are counted through the grid.
  form_.stackedWidget->setCurrentWidget(form_.page_2);
  p->on_mqtt_response(report({"P0300"}, {"P0420"}, {"P0455"}));
  CHECK(verify_idle(*p));
  QCOMPARE(codes_drawn(*p), 3);
  QCOMPARE(form_.stackedWidget->currentWidget(), form_.page_2);  // the page does not switch itself

  // Even with no wait at all a report unlocks navigation that something else closed.
  gate_->close(NavigationGate::Variant::Sidebar);
  // The logo button is disabled by hand as well, since verify_idle() expects the report to enable
  // it again.
  form_.btnSetting->setEnabled(false);
  p->on_mqtt_response(report({"P0171"}, Json::array(), Json::array()));
  CHECK(verify_idle(*p));
  QCOMPARE(codes_drawn(*p), 1);
}

namespace {

// Counts, from its making on, the window's repaints and the queued calls that a
// widget added to a shown layout gets to show itself on its own.
class RepaintCounter : public QObject {
 public:
  // Installed on the application, the filter sees the events of its objects and not just those of
  // one window. settle() relies on this to notice when everything is quiet.
  explicit RepaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~RepaintCounter() override { qApp->removeEventFilter(this); }
  int repaints = 0;
  int tile_shows = 0;
  long events = 0;

  // Delivers everything pending until three passes in a row deliver nothing.
  void settle() {
    // Any delivered event sets idle back to 0, because handling it may have queued more. The limit
    // of 1000 passes ends the loop if events never stop.
    for (int idle = 0, pass = 0; idle < 3 && pass < 1000; ++pass) {
      const long before = events;
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      idle = events == before ? idle + 1 : 0;
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++events;
    // Qt sends a window an UpdateRequest when it is to repaint what has changed, so counting these
    // for the window counts its repaints.
    if (event->type() == QEvent::UpdateRequest && watched == window_) ++repaints;
    if (event->type() == QEvent::MetaCall && qobject_cast<DtcTile*>(watched)) ++tile_shows;
    // The filter only watches; returning true would swallow the event and stop the page from
    // working.
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

// Draws 60 codes at once and allows the window a single repaint, with no tile showing itself
// separately through a queued call.
void TestDtcPage::report_is_drawn_in_one_repaint() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->set_fi(1);  // the wait sends nothing
  Json stored = Json::array(), pending = Json::array(), permanent = Json::array();
  for (int i = 0; i < 20; ++i) {
    stored.push_back("P03" + std::to_string(10 + i));
    pending.push_back("P04" + std::to_string(10 + i));
    permanent.push_back("P1E" + std::to_string(10 + i));
  }
  for (int round = 0; round < 2; ++round) {  // the first grid, then one that replaces it
    p->load_dtc_info(0);
    RepaintCounter counter(window_);
    // Lets the overlay and the emptied page be drawn first; with the counter then set to 0, only
    // the repaint caused by the report is counted.
    counter.settle();
    counter.repaints = 0;
    p->on_mqtt_response(report(stored, pending, permanent));
    counter.settle();
    QCOMPARE(codes_drawn(*p), 60);
    QCOMPARE(counter.repaints, 1);
    QCOMPARE(counter.tile_shows, 0);
    CHECK(verify_idle(*p));
    auto* scroll = p->content_widget->findChild<QScrollArea*>();
    QVERIFY(scroll->isVisible());
    // Sixty codes make 20 rows. At 120 px for a tile, 20 px between rows and 20 px at each edge
    // that is at least 2820 px, far more than the 600 px of the content area.
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(tiles(*p).first()->isVisible());
  }
}

// The tiles take their look from one sheet on the grid and a sheet on the tile
// that names it; they must look exactly as a tile whose labels carry the sheets
// of their own that the look was first written with.
void TestDtcPage::tiles_look_as_with_their_own_label_sheets() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->on_mqtt_response(report({"P0300"}, {"P1E3F"}, Json::array()));
  // The tiles must be laid out and visible before their geometry is copied and their pictures are
  // taken.
  QTRY_VERIFY(tiles(*p).size() == 2 && tiles(*p).first()->isVisible());
  for (DtcTile* tile : tiles(*p)) {
    auto* code = tile->findChild<QLabel*>("dtc_code_label");
    auto* desc = tile->findChild<QLabel*>("dtc_desc_label");

    // Given the same parent as the tile, so that what both inherit from above, such as fonts and
    // style sheets, is the same.
    QFrame reference(tile->parentWidget());
    // QLabel derives from QFrame, so this rule reaches the labels too. That is why each reference
    // label below switches its own background and border off again.
    reference.setStyleSheet(QStringLiteral(
        "QFrame {"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
        " stop:0 rgba(255, 255, 255, 90), stop:0.5 rgba(98, 249, 249, 64), stop:1 rgba(47, 163, 163, 38));"
        " border-radius: 12px;"
        " border: 3px solid rgba(98, 249, 249, 51);"
        " }"));
    auto* layout = new QVBoxLayout(&reference);
    auto* ref_code = new QLabel(code->text());
    ref_code->setTextFormat(Qt::RichText);
    ref_code->setFont(code->font());
    ref_code->setAlignment(Qt::AlignCenter);
    ref_code->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* ref_desc = new QLabel(desc->text());
    ref_desc->setWordWrap(true);
    ref_desc->setFont(desc->font());
    ref_desc->setAlignment(Qt::AlignCenter);
    ref_desc->setStyleSheet(QStringLiteral("color: black; background: transparent; border: none;"));
    layout->addWidget(ref_code);
    layout->addWidget(ref_desc);
    // Same size and place as the tile; otherwise the gradient and the line breaks of the
    // description would differ.
    reference.setGeometry(tile->geometry());
    reference.show();
    reference.lower();
    QCOMPARE(reference.grab().toImage(), tile->grab().toImage());
  }
}

void TestDtcPage::notice_label_geometry() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->on_mqtt_response(report(Json::array(), Json::array(), Json::array()));
  auto* label = p->content_widget->findChild<QLabel*>("no_dtc_label");
  QVERIFY(label);
  const QSize c = p->content_widget->size();
  // A box of 300 by 60 centred in the content area: with 881 by 600 its corner is at (290, 270).
  QCOMPARE(label->geometry(), QRect(c.width() / 2 - 150, c.height() / 2 - 30, 300, 60));
  QVERIFY(label->isVisible());
  // An index of -1 means the label is not managed by the layout, so a new grid cannot push it
  // aside.
  QCOMPARE(p->content_layout->indexOf(label), -1);
  // A redrawn grid leaves it where it is.
  p->_refresh_ui();
  QCOMPARE(notice_count(*p), 1);
}

void TestDtcPage::double_tap_and_wire_diagram_open_documents() {
  {
    QDir().mkpath(dev_->root() + "/configs/dtc/Jeep");
    const QString path = dev_->root() + "/configs/dtc/Jeep/P0300.pdf";
    // The writer and its painter live only in this block: leaving it finishes the file before the
    // page tries to open it. The two pages are what the page count below looks for.
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, "P0300");
    writer.newPage();
    painter.drawText(100, 100, "page 2");
  }
  RecordingPublisher pub;
  auto p = make_page(pub);
  p->on_mqtt_response(report({"P0300"}, {"P0420"}, Json::array()));
  const auto t = tiles(*p);
  QCOMPARE(t.size(), 2);

  // The tile's code picks the document: P0300 has the file written above, while P0420 has none and
  // gets a message instead.
  Finger::double_tap(t[0], t[0]->rect().center());
  QVERIFY(p->info_page);
  QCOMPARE(p->info_page->parentWidget(), form_.page_4);
  QVERIFY(p->info_page->pdf_viewer);
  QCOMPARE(qobject_cast<PDFViewer*>(p->info_page->pdf_viewer)->pdf_document->pageCount(), 2);
  QVERIFY(!form_.sidebar_enabled);
  QVERIFY(!form_.listWidget->isEnabled());
  QVERIFY(!form_.btnSetting->isEnabled());
  QTest::mouseClick(p->info_page->close_button, Qt::LeftButton);
  // Polled, because the closed document page need not be gone as soon as the click returns.
  QTRY_VERIFY(!p->info_page);
  QVERIFY(form_.sidebar_enabled);

  LogCapture log;
  // Uses the tile list fetched before the first document was opened, so opening and closing one
  // must leave the grid's tiles alive.
  Finger::double_tap(t[1], t[1]->rect().center());  // no document for P0420
  QVERIFY(p->info_page && p->info_page->message_label);
  QCOMPARE(p->info_page->message_label->text(), QStringLiteral("No PDF available for P0420"));
  QTest::mouseClick(p->info_page->close_button, Qt::LeftButton);
  QTRY_VERIFY(!p->info_page);

  // The wiring diagram takes the same path as a code, under the name "Wire", and so ends in the
  // same message when its file does not exist.
  QTest::mouseClick(p->Wiring_Diagram_button, Qt::LeftButton);
  QVERIFY(p->info_page && p->info_page->message_label);
  QCOMPARE(p->info_page->message_label->text(), QStringLiteral("No PDF available for Wire"));
  QVERIFY(log.contains("⚠️ PDF not found for Wire"));
  QVERIFY(pub.messages.empty());
}

// Sixty codes overflow the page: a finger drag (from a tile or a gap) scrolls and
// opens nothing, and a wobbly double tap on the last tile opens its document.
void TestDtcPage::a_finger_scrolls_the_codes_and_double_taps_the_last() {
  RecordingPublisher pub;
  auto p = make_page(pub);
  Json stored = Json::array();
  // The codes run from P0100 to P0159, so the last one, at index 59, is P0159.
  for (int i = 0; i < 60; ++i) stored.push_back("P0" + std::to_string(100 + i));
  p->on_mqtt_response(report(stored, Json::array(), Json::array()));
  auto* scroll = p->content_widget->findChild<QScrollArea*>("dtc_scroll_area");
  QVERIFY(scroll);
  QWidget* viewport = scroll->viewport();
  QScrollBar* bar = scroll->verticalScrollBar();
  QTRY_VERIFY(bar->maximum() > 0);

  // The scroller's tap rules, the drag start from 12 px at this screen's DPI.
  const QScrollerProperties props = QScroller::scroller(viewport)->scrollerProperties();
  // The scroller measures distances in metres: 12 px divided by the dots per inch, times 0.0254.
  // At 96 dpi that would be 0.003175 m.
  const qreal dpi = viewport->screen()->physicalDotsPerInch();
  QCOMPARE(props.scrollMetric(QScrollerProperties::DragStartDistance).toReal(), 12 / dpi * 0.0254);
  // With no delay a press reaches the tile at once instead of being held back while the scroller
  // makes up its mind.
  QCOMPARE(props.scrollMetric(QScrollerProperties::MousePressEventDelay).toReal(), 0.0);
  // At 0 a tap on a moving list only stops it and is not passed on to the tile underneath.
  QCOMPARE(props.scrollMetric(QScrollerProperties::MaximumClickThroughVelocity).toReal(), 0.0);
  QCOMPARE(props.scrollMetric(QScrollerProperties::DecelerationFactor).toReal(), 0.05);

  for (int k = 0; k < 12 && bar->value() < bar->maximum(); ++k) {
    // The finger moves up from near the bottom edge, which scrolls towards the end. Each drag
    // starts 10 px further right, so they do not all begin at the same spot.
    Finger::drag(viewport, QPoint(300 + 10 * k, viewport->height() - 30), QPoint(300 + 10 * k, 30));
    // A touch on a list that is still coasting would stop it rather than begin a new drag, so
    // every drag waits for the previous one to settle.
    QVERIFY(diag::test::wait_until_scroller_rests(viewport));
  }
  QCOMPARE(bar->value(), bar->maximum());
  QVERIFY(!p->info_page);

  auto* grid = scroll->findChild<DtcGrid*>();
  // At the end of the scroll range the last row is in view, so the tile for index 59 exists as a
  // widget.
  DtcTile* last = grid->tile_at(59);
  QVERIFY(last && last->isVisible());
  QCOMPARE(last->code, QStringLiteral("P0159"));
  // The taps go to the viewport, where the scroller sees them first, so the centre of the tile is
  // converted to the viewport's coordinates.
  Finger::double_tap(viewport, last->mapTo(viewport, last->rect().center()), 300, diag::test::Tap{8, 250});
  QVERIFY(p->info_page && p->info_page->message_label);
  QCOMPARE(p->info_page->message_label->text(), QStringLiteral("No PDF available for P0159"));
  Finger::tap(p->info_page->close_button);
  QTRY_VERIFY(!p->info_page);
}

void TestDtcPage::read_and_clear_through_broker_and_simulator() {
  TestBroker broker;
  QVERIFY(broker.start());
  // A separate client on both topics, so commands and answers are checked as they cross the broker
  // and not as the page reports them.
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD, msg::TOPIC_APP_RESP});
  QVERIFY(probe.wait_connected());

  QProcess sim;
  start_simulator(sim, broker.port(), dev_->root() + "/configs",
                  {"--dtc-stored", "P0300", "--dtc-pending", "P0420", "--dtc-permanent", "", "--dtc-delay", "50"});
  // The simulator starts with one stored and one pending code and no permanent one; the two tiles
  // expected below come from that.
  QVERIFY(sim.waitForStarted());

  // The library is set up before the first client that uses it is made.
  mqtt_lib_init();
  MQTTClientThread bus("127.0.0.1", broker.port(), MQTTTiming{100ms, 500ms, 1s});
  auto p = make_page(bus.client());
  p->second_ms = 1000;  // the real wait: the answers come well within it
  // The shell's part of the routing: reports and the clearing notice.
  connect(&bus.bridge(), &MQTTBridge::message_received, this, [&](const BusMessage& m) {
    // Payloads that are not JSON are dropped before anything tries to read their fields.
    if (!m.is_json()) return;
    if (msg::data_msg(m.json()) == "DTC_CLEARED") p->_hide_loading(true, "Cleared DTC codes...");
    if (msg::is_dtc_report(m.json())) p->on_mqtt_response(m.json());
  });
  bus.start();
  QTRY_VERIFY_WITH_TIMEOUT(bus.state == MQTTState::WAIT || bus.state == MQTTState::SUBSCRIBED, 5000);
  pump(300);  // the simulator is subscribed by now
  // Forgets what was recorded during the start, so the waits below can only be met by the page's
  // own traffic.
  probe.clear();

  p->load_dtc_info(0);
  QVERIFY(probe.wait_for_payload(R"({"TYP": 1, "CMD": 3})", 5000, msg::TOPIC_APP_CMD));
  QVERIFY(probe.wait_for_payload(R"({"TYP": 1, "CMD": 1})", 5000, msg::TOPIC_APP_CMD));
  // Covers the whole way round: the page publishes, the simulator answers, and the bridge hands
  // the report back to the page.
  QTRY_COMPARE_WITH_TIMEOUT(tiles(*p).size(), 2, 5000);
  CHECK(verify_idle(*p));
  QCOMPARE(p->str_dtc, QStringList{"P0300"});
  QCOMPARE(p->pnd_dtc, QStringList{"P0420"});

  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::Yes);
  p->clear_dtc_action();
  QVERIFY(probe.wait_for_payload(R"({"TYP": 1, "CMD": 4})", 5000, msg::TOPIC_APP_CMD));
  // The simulator's confirmation is seen on the bus first, and only then is the page expected to
  // show its notice.
  QVERIFY(probe.wait_for_payload(R"({"TYP": 1, "CMD": 4, "DATA": {"msg": "DTC_CLEARED"}})", 5000, msg::TOPIC_APP_RESP));
  QTRY_COMPARE_WITH_TIMEOUT(notice(*p), QStringLiteral("Cleared DTC codes..."), 5000);
  CHECK(verify_idle(*p));

  // The simulator emptied its lists: the next read finds nothing.
  p->load_dtc_info(0);
  QTRY_COMPARE_WITH_TIMEOUT(notice(*p), QStringLiteral("No DTC found"), 5000);
  CHECK(verify_idle(*p));
  QCOMPARE(tiles(*p).size(), 0);

  // The bus is stopped while the page still exists, because the connected handler uses the page
  // for as long as messages come in.
  bus.shutdown();
  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

// Needs a full QApplication because the tests make widgets.
QTEST_MAIN(TestDtcPage)
#include "test_dtc_page.moc"
