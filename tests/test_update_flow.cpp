// The software update conversation: what each reply of the update service shows,
// sends and leaves running; the timeouts; the version comparison; and a whole
// conversation with the simulator through a real broker.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "bus/messages.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "ui/form.h"
#include "update/dialog_guard.h"
#include "update/update_flow.h"
#include "widgets/busy_overlay.h"
#include "widgets/countdown_overlay.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"

#include <memory>

using namespace diag;
using namespace diag::test;

namespace {

// The result of parse_json is dereferenced without a check, so the text must be valid JSON. That
// holds for the literals in this file. Payloads from the broker go through ProbeBridge::deliver
// instead, which tests the result first.
Json J(const char* text) { return *parse_json(text); }

// Used in two ways: replies() passes it to the busy overlay to set up the "install" situation, and
// replies_data() expects the flow itself to show the same text after Install is pressed. The label
// reads this text with " (s)" appended, so expectations add that suffix.
const QString INSTALLING = "Installing update\nPlease do not turn off the device.\nDevice may restart in some time.";

}  // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts with a new window, an idle flow and no recorded messages. Tests drive the flow by calling
// its methods directly and by reading its members, such as _progress_timer and _ota_check_timer.
class TestUpdateFlow : public QObject {
  Q_OBJECT

 private slots:
  // Builds the objects from the bottom up, since each takes references to the earlier ones: the
  // form must be set up before the gate, the gate before the overlay, and the overlay and
  // publisher before the flow.
  void init() {
    window_ = new QWidget;
    form_ = Form{};
    form_.setupUi(window_);
    gate_ = std::make_unique<NavigationGate>(form_);
    busy_ = new BusyOverlay(window_, form_, *gate_);
    // One tick per hour means no tick falls within a test, so the overlay label keeps the text it
    // was first shown with and can be compared exactly.
    busy_->tick_ms = 60 * 60 * 1000;
    // progress_dialog_look_and_place() computes the centred dialog position from these four
    // numbers, so change both together.
    window_->setGeometry(10, 20, 1024, 600);
    window_->show();
    form_.stackedWidget->setCurrentWidget(form_.page_5);
    // The gate starts open, so a disabled sidebar later in a test can only come from what the test
    // did. replies() relies on this when it compares sidebar_enabled with the absence of an
    // overlay.
    gate_->open(NavigationGate::Variant::Sidebar);
    pub_ = std::make_unique<RecordingPublisher>();
    flow_ = new UpdateFlow(window_, form_, *pub_, *busy_);
  }
  // Deleting the window also deletes its children, the overlay and the flow. The gate goes last
  // because the overlay was given a reference to it. The publisher stays until the next init()
  // replaces it, by which time the flow that used it is gone.
  void cleanup() {
    delete window_;
    window_ = nullptr;
    gate_.reset();
  }

  void version_comparison_data();
  void version_comparison();
  void changelog_forms_data();
  void changelog_forms();
  void replies_data();
  void replies();
  void progress_moves_the_bar_data();
  void progress_moves_the_bar();
  void progress_without_dialog_restarts_nothing();
  void progress_dialog_look_and_place();
  void check_starts_overlay_and_timeout();
  void check_timeout();
  void stall_timeout_data();
  void stall_timeout();
  void reply_while_the_timeout_box_is_open();
  void whole_conversation_with_the_simulator_data();
  void whole_conversation_with_the_simulator();

 private:
  LoadingWindow* overlay() const { return busy_->overlay(); }
  // Payloads on the update command topic in the order they were published; messages on other
  // topics are left out. It sees only what went through pub_, so the simulator test, whose flow
  // sends through a bridge, reads the commands from its probe instead.
  QStringList fota_payloads() const {
    QStringList out;
    for (const auto& m : pub_->messages) {
      if (m.topic == msg::TOPIC_FOTA_CMD) out << QString::fromStdString(m.payload);
    }
    return out;
  }

  QWidget* window_ = nullptr;
  Form form_;
  std::unique_ptr<NavigationGate> gate_;
  BusyOverlay* busy_ = nullptr;  // the window's
  UpdateFlow* flow_ = nullptr;   // the window's
  std::unique_ptr<RecordingPublisher> pub_;
};

void TestUpdateFlow::version_comparison_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("expected");  // of a against b; 9: parse error
  QTest::newRow("numbers, not text: 1.2.10 > 1.2.3") << "1.2.10"
                                                     << "1.2.3" << 1;
  // Missing pieces are not padded with zeros: after 1 and 2 match, the shorter list loses, giving
  // -1. The reply row with 1.2 and 1.2.0 depends on this to be offered as an upgrade.
  QTest::newRow("a list that runs out is lower: 1.2 < 1.2.0") << "1.2"
                                                              << "1.2.0" << -1;
  // The pieces 02 and 2 are the same number, so the result is 0 although the texts differ.
  QTest::newRow("leading zeros: 1.02 == 1.2") << "1.02"
                                              << "1.2" << 0;
  QTest::newRow("first difference decides: 2.0 > 1.9") << "2.0"
                                                       << "1.9" << 1;
  QTest::newRow("equal") << "1.4.2"
                         << "1.4.2" << 0;
  // Both second pieces exceed the largest unsigned 64-bit value, about 1.8e19, and differ only in
  // the last digit. A conversion that clamped or overflowed could report them equal or in the
  // wrong order.
  QTest::newRow("beyond 64 bits") << "1.99999999999999999999999"
                                  << "1.99999999999999999999998" << 1;
  QTest::newRow("a suffix is no number") << "1.3-beta"
                                         << "1.2" << 9;
  QTest::newRow("an empty piece is no number") << "1..2"
                                               << "1.2" << 9;
  // Here the second argument is the bad one, so an error in either version has to make the whole
  // comparison fail.
  QTest::newRow("letters") << "1.2"
                           << "v1.2" << 9;
  // Common number conversions accept a leading sign, and many also skip a leading blank as in the
  // next row. Both must be refused, which takes a check for digits only.
  QTest::newRow("a sign is no number") << "1.+2"
                                       << "1.2" << 9;
  QTest::newRow("blank") << "1. 2"
                         << "1.2" << 9;
}

// A failed comparison returns an empty result and fills in the error text. QVERIFY leaves the
// function when it fails, so the result is dereferenced only when it holds a value.
void TestUpdateFlow::version_comparison() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, expected);
  QString error;
  const auto c = compare_versions(a.toStdString(), b.toStdString(), &error);
  if (expected == 9) {
    QVERIFY(!c);
    QVERIFY(!error.isEmpty());
  } else {
    QVERIFY(c);
    QCOMPARE(*c, expected);
  }
}

void TestUpdateFlow::changelog_forms_data() {
  QTest::addColumn<QByteArray>("chang");
  QTest::addColumn<QString>("text");
  // Items are counted from 1 and joined by line breaks, with no break after the last one.
  QTest::newRow("a list: numbered lines with two blanks") << QByteArray(R"(["A", "B"])") << "  1. A\n  2. B";
  // An empty list differs from an empty text: the list yields nothing at all, while the text, like
  // null, 0 and false, yields the fallback sentence. The reply row without a current version shows
  // the empty form inside an offer.
  QTest::newRow("an empty list: empty") << QByteArray("[]") << "";
  QTest::newRow("a text unchanged") << QByteArray(R"("Fixes\nand more")") << "Fixes\nand more";
  QTest::newRow("null") << QByteArray("null") << "No changelog available.";
  QTest::newRow("an empty text") << QByteArray(R"("")") << "No changelog available.";
  QTest::newRow("0") << QByteArray("0") << "No changelog available.";
  QTest::newRow("false") << QByteArray("false") << "No changelog available.";
  // Only 0 counts as no changelog; other numbers are shown as they are.
  QTest::newRow("a number") << QByteArray("3") << "3";
  // Items of other types are written as JSON text, with a blank after the colon, and are numbered
  // like texts.
  QTest::newRow("list items that are not texts") << QByteArray(R"([1, {"a": true}])") << "  1. 1\n  2. {\"a\": true}";
}

void TestUpdateFlow::changelog_forms() {
  QFETCH(QByteArray, chang);
  QFETCH(QString, text);
  QCOMPARE(changelog_text(J(chang.constData())), text);
}

// One reply in a given situation -> what the user sees and what runs on.
void TestUpdateFlow::replies_data() {
  // The situation set up before the reply arrives. It decides which overlay, dialog and timers
  // exist, so the "afterwards" columns show what the reply removed or left alone.
  QTest::addColumn<QString>("before");  // "check", "download", "install" or "" (idle)
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("box_open");   // another box of the flow is open
  // Empty both in rows that expect no box and in rows where the box goes away without a queued
  // answer. The row where closing the ready box counts as Cancel needs that second meaning.
  QTest::addColumn<QString>("answer");  // button to press in the box shown
  QTest::addColumn<QString>("title");   // "" : no box
  QTest::addColumn<int>("icon");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("buttons");
  // Also sets the expectation for the sidebar: it must be enabled exactly when this is empty.
  QTest::addColumn<QString>("overlay_text");  // overlay text afterwards ("" : none)
  QTest::addColumn<QStringList>("sent");      // update commands sent by the reply
  QTest::addColumn<bool>("progress");         // progress dialog open afterwards
  QTest::addColumn<bool>("check_timer");      // check timeout pending afterwards
  QTest::addColumn<bool>("stall_timer");      // stall timeout pending afterwards

  const QString checking = "Checking for updates... (s)";
  const QString download = QString::fromStdString(msg::download_command());
  const QString install = QString::fromStdString(msg::install_command());
  const QString discard = QString::fromStdString(msg::discard_command());
  const QStringList ok{"OK"}, yes_no{"Yes", "No"}, none;
  const int info = QMessageBox::Information, question = QMessageBox::Question, critical = QMessageBox::Critical;
  const QString latest = "Your device is already on the latest version.\n\nCurrent Version: ";
  // Builds the expected offer. The four-argument form of arg() replaces all markers in one pass,
  // so a percent sign followed by a digit in a changelog would not be taken for another marker, as
  // it could be with chained calls.
  auto offer = [](const QString& cur, const QString& neu, const QString& log, const QString& action) {
    return QString("Current Version : %1\nNew Version     : %2\n\nWhat's New:\n%3\n\nDo you want to %4?")
        .arg(cur, neu, log, action);
  };

  // ---- version reply ----
  QTest::newRow("version: upgrade offered, Yes starts the download")
      << "check"
      << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.2.3", "new_ver": "1.2.10", "chang": ["A", "B"]})")
      << false << "Yes"
      << "Update Available" << question << offer("1.2.3", "1.2.10", "  1. A\n  2. B", "upgrade") << yes_no << ""
      << QStringList{download} << true << false << true;
  // Comparing 1.2 with 1.2.0 gives -1, so the longer version is an upgrade. After No the flow is
  // idle again: no overlay, no dialog and neither timer.
  QTest::newRow("version: No sends nothing")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.2", "new_ver": "1.2.0", "chang": "Fixes"})")
      << false << "No"
      << "Update Available" << question << offer("1.2", "1.2.0", "Fixes", "upgrade") << yes_no << "" << none << false
      << false << false;
  // 2.0 against 1.9 gives 1, which changes only the last word of the question. The missing
  // changelog shows the fallback sentence.
  QTest::newRow("version: downgrade offered and downloaded like an upgrade")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "2.0", "new_ver": "1.9"})") << false << "Yes"
      << "Update Available" << question << offer("2.0", "1.9", "No changelog available.", "downgrade") << yes_no << ""
      << QStringList{download} << true << false << true;
  // An empty version is not a number, and a failed comparison elsewhere ends in "Up to Date". Here
  // the offer must still come, so the empty case has to be decided before the comparison. The box
  // shows N/A in its place.
  QTest::newRow("version: no current version, still an upgrade")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "", "new_ver": "1.1", "chang": []})") << false
      << "No"
      << "Update Available" << question << offer("N/A", "1.1", "", "upgrade") << yes_no << "" << none << false << false
      << false;
  // The two versions are equal as numbers, yet the box shows the current one as received, 1.02,
  // not a normalised form.
  QTest::newRow("version: equal by numbers -> Up to Date")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.02", "new_ver": "1.2"})") << false << ""
      << "Up to Date" << info << latest + "1.02" << ok << "" << none << false << false << false;
  // A new version that cannot be parsed is not offered: the user gets the "Up to Date" box and no
  // download command is sent.
  QTest::newRow("version: parse error counts as equal")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.2", "new_ver": "1.3-beta"})") << false << ""
      << "Up to Date" << info << latest + "1.2" << ok << "" << none << false << false << false;
  QTest::newRow("version: a version that is not text counts as equal")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": 1.2, "new_ver": "1.3"})") << false << ""
      << "Up to Date" << info << latest + "1.2" << ok << "" << none << false << false << false;
  // The status is 200, so this is not handled as a failure: with one version null and the other
  // absent, the box is an information box even though its text speaks of an unreachable server.
  QTest::newRow("version: both missing")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": null})") << false << ""
      << "Update information" << info
      << "Unable to reach server.\n\nPlease check your internet connection and try again." << ok << "" << none << false
      << false << false;
  // The text is the same as for equal versions, but the title differs, because nothing was
  // compared here.
  QTest::newRow("version: no newer version known")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.0", "new_ver": ""})") << false << ""
      << "Update information" << info << latest + "1.0" << ok << "" << none << false << false << false;
  // The reply still ends the check, so overlay and timeout are gone, but its offer is lost and not
  // kept for when the other box closes.
  QTest::newRow("version: success while a box is open is dropped")
      << "check" << QByteArray(R"({"cmd": 1, "status": 200, "cur_ver": "1.0", "new_ver": "2.0"})") << true << ""
      << "" << 0 << "" << none << "" << none << false << false << false;
  for (int status : {303, 304}) {
    QTest::addRow("version: %d -> check failed", status)
        << "check" << QString(R"({"cmd": 1, "status": %1})").arg(status).toUtf8() << false << ""
        << "Update Failed" << critical << "Unable to reach server, please check your internet connection and try again."
        << ok << "" << none << false << false << false;
  }
  QTest::newRow("version: 305 -> contact the manufacturer")
      << "check" << QByteArray(R"({"cmd": 1, "status": 305})") << false << ""
      << "Update Failed" << critical << "Unable to reach server, Please contact the manufacturer. error code: 305" << ok
      << "" << none << false << false << false;
  QTest::newRow("version: 303 while a box is open hides the overlay only")
      << "check" << QByteArray(R"({"cmd": 1, "status": 303})") << true << ""
      << "" << 0 << "" << none << "" << none << false << false << false;
  // A status outside the handled ones counts as a sign of life: it stops the check timeout and
  // changes nothing else. The versions in it are ignored, so no offer appears.
  QTest::newRow("version: 201 cancels the timeout, the overlay stays")
      << "check" << QByteArray(R"({"cmd": 1, "status": 201, "cur_ver": "1.0", "new_ver": "2.0"})") << false << ""
      << "" << 0 << "" << none << checking << none << false << false << false;
  QTest::newRow("version: no status at all is any other status")
      << "check" << QByteArray(R"({"cmd": 1, "cur_ver": "1.0", "new_ver": "2.0"})") << false << ""
      << "" << 0 << "" << none << checking << none << false << false << false;

  // ---- download progress ----
  const QString ready_text = "The update has been downloaded successfully.\n\nDo you want to install it now?";
  const QStringList install_cancel{"Install", "Cancel"};
  // Status 200 stands for both progress and completion. It means completion when the two amounts
  // are equal, here 200 of 200, or when both are absent as in the next row. Pressing Install sends
  // the command and puts up the installing overlay.
  QTest::newRow("progress: complete, Install")
      << "download" << QByteArray(R"({"cmd": 2, "status": 200, "dw_per": 200, "total_dw": 200})") << false << "Install"
      << "Update Ready" << question << ready_text << install_cancel << INSTALLING + " (s)" << QStringList{install}
      << false << false << false;
  QTest::newRow("progress: complete without amounts, Cancel discards")
      << "download" << QByteArray(R"({"cmd": 2, "status": 200})") << false << "Cancel"
      << "Update Ready" << question << ready_text << install_cancel << "" << QStringList{discard} << false << false
      << false;
  // No dialog was open before, so the offer does not depend on one. The amounts are compared as
  // numbers, which makes 7.0 and 7 equal although their JSON types differ.
  QTest::newRow("progress: closing the ready box counts as Cancel")
      << "" << QByteArray(R"({"cmd": 2, "status": 200, "dw_per": 7.0, "total_dw": 7})") << false << ""
      << "Update Ready" << question << ready_text << install_cancel << "" << QStringList{discard} << false << false
      << false;
  // The progress dialog and its timer end as on any completion, but neither install nor discard is
  // sent, since the user was not asked.
  QTest::newRow("progress: complete while a box is open skips the offer")
      << "download" << QByteArray(R"({"cmd": 2, "status": 200, "dw_per": 5, "total_dw": 5})") << true << ""
      << "" << 0 << "" << none << "" << none << false << false << false;
  // A total of 0 allows no percentage and 5 of 0 is not completion, so the message leaves the
  // dialog open and the stall timeout pending.
  QTest::newRow("progress: 200 with total 0 does nothing")
      << "download" << QByteArray(R"({"cmd": 2, "status": 200, "dw_per": 5, "total_dw": 0})") << false << ""
      << "" << 0 << "" << none << "" << none << true << false << true;
  // An amount sent as text is not converted. The message is dropped without closing the download,
  // so a later valid one can still move the bar.
  QTest::newRow("progress: amounts that cannot be divided are dropped")
      << "download" << QByteArray(R"({"cmd": 2, "status": 200, "dw_per": "5", "total_dw": 10})") << false << ""
      << "" << 0 << "" << none << "" << none << true << false << true;
  // The status decides before the amounts do: 5 of 10 would be ordinary progress with status 200.
  QTest::newRow("progress: 303 download failed")
      << "download" << QByteArray(R"({"cmd": 2, "status": 303, "dw_per": 5, "total_dw": 10})") << false << ""
      << "Download Failed" << critical
      << "An error occurred while downloading the update.\nPlease check your internet connection and try again."
         "\n\nError code: 303"
      << ok << "" << none << false << false << false;
  QTest::newRow("progress: 304 no connection")
      << "download" << QByteArray(R"({"cmd": 2, "status": 304})") << false << ""
      << "No Internet Connection" << critical
      << "Could not connect to the update server.\nPlease check your internet connection and try again."
         "\n\nError code: 304"
      << ok << "" << none << false << false << false;
  // The message for 305 already names the code, and the closing line common to 303, 304 and 305
  // adds it once more.
  QTest::newRow("progress: 305 shows the code twice")
      << "download" << QByteArray(R"({"cmd": 2, "status": 305})") << false << ""
      << "Server Error" << critical
      << "The update server is currently unavailable.\nPlease contact the manufacturer. error code: 305"
         "\n\nError code: 305"
      << ok << "" << none << false << false << false;
  QTest::newRow("progress: other status") << "download" << QByteArray(R"({"cmd": 2, "status": 401})") << false << ""
                                          << "Update Failed" << critical << "Error while downloading update." << ok
                                          << "" << none << false << false << false;
  QTest::newRow("progress: failure while a box is open closes the dialog only")
      << "download" << QByteArray(R"({"cmd": 2, "status": 303})") << true << ""
      << "" << 0 << "" << none << "" << none << false << false << false;

  // ---- install and discard replies ----
  QTest::newRow("install: 200 keeps the installing overlay")
      << "install" << QByteArray(R"({"cmd": 3, "status": 200})") << false << ""
      << "" << 0 << "" << none << INSTALLING + " (s)" << none << false << false << false;
  // Any install status but 200 would have to be told to the user; 201 is used here because it
  // looks like a success.
  QTest::newRow("install: failure") << "install" << QByteArray(R"({"cmd": 3, "status": 201})") << false << ""
                                    << "Installation Failed" << critical
                                    << "An error occurred during installation.\nPlease try again." << ok << "" << none
                                    << false << false << false;
  QTest::newRow("install: failure while a box is open")
      << "install" << QByteArray(R"({"cmd": 3, "status": 201})") << true << ""
      << "" << 0 << "" << none << "" << none << false << false << false;
  QTest::newRow("discard: 200 hides the overlay")
      << "install" << QByteArray(R"({"cmd": 4, "status": 200})") << false << ""
      << "" << 0 << "" << none << "" << none << false << false << false;
  // Starts from idle, as the flow is after Cancel: there is no overlay to hide, only the failure
  // to report.
  QTest::newRow("discard: failure") << "" << QByteArray(R"({"cmd": 4, "status": 500})") << false << ""
                                    << "Cancellation Failed" << critical
                                    << "An error occurred while cancelling the installation.\nPlease try again." << ok
                                    << "" << none << false << false << false;

  // ---- replies that are not for this flow ----
  QTest::newRow("no cmd") << "check" << QByteArray(R"({"status": 303})") << false << ""
                          << "" << 0 << "" << none << checking << none << false << true << false;
  // The status alone would mean a failed check. Because the cmd matches no step, the reply must
  // not count as an answer, so the check timeout goes on running.
  QTest::newRow("unknown cmd") << "check" << QByteArray(R"({"cmd": 5, "status": 303})") << false << ""
                               << "" << 0 << "" << none << checking << none << false << true << false;
  QTest::newRow("not an object") << "check" << QByteArray(R"([1, 303])") << false << ""
                                 << "" << 0 << "" << none << checking << none << false << true << false;
}

void TestUpdateFlow::replies() {
  QFETCH(QString, before);
  QFETCH(QByteArray, reply);
  QFETCH(bool, box_open);
  QFETCH(QString, answer);
  QFETCH(QString, title);
  QFETCH(int, icon);
  QFETCH(QString, text);
  QFETCH(QStringList, buttons);
  QFETCH(QString, overlay_text);
  QFETCH(QStringList, sent);
  QFETCH(bool, progress);
  QFETCH(bool, check_timer);
  QFETCH(bool, stall_timer);

  auto& st = *flow_;
  // Sets up the situation. A check goes through the real entry point, which also publishes a
  // command. The download and install situations are built from their parts, so neither needs a
  // conversation beforehand.
  if (before == "check") {
    flow_->CheckForUpdate();
    QVERIFY(st._ota_check_timer);
  } else if (before == "download") {
    flow_->show_progress_dialog();
    flow_->_start_progress_timer();
  } else if (before == "install") {
    busy_->S_show_loading(form_.page_5, INSTALLING, 60000);
  }
  // Drops the check command sent during the set-up, so the sent column covers only what the reply
  // caused.
  pub_->messages.clear();

  // The boxes must be watched, and the answer queued, before the reply is handled: a modal box
  // keeps the call to on_ota_message() waiting until it is closed.
  ModalBoxes boxes;
  if (!answer.isEmpty()) boxes.answer(answer);
  // Setting the guard by hand stands for another open box of the flow. It is cleared right after
  // the call, before the checks.
  flow_->guard._dialog_active = box_open;
  flow_->on_ota_message(BusMessage::from_json(J(reply.constData())));
  flow_->guard._dialog_active = false;
  // Gives anything queued for the event loop a chance to run, so that a box opened late would be
  // counted too.
  pump(20);

  if (title.isEmpty()) {
    QCOMPARE(boxes.seen.size(), size_t(0));
  } else {
    QCOMPARE(boxes.seen.size(), size_t(1));
    const ModalBoxes::Box& b = boxes.seen.front();
    QCOMPARE(b.title, title);
    QCOMPARE(int(b.icon), icon);
    QCOMPARE(b.text, text);
    QCOMPARE(b.buttons, buttons);
    // The first button is the default in every box of the table, including Yes and Install.
    QCOMPARE(b.default_button, buttons.front());
  }
  QCOMPARE(overlay() ? overlay()->label->text() : QString(), overlay_text);
  QCOMPARE(fota_payloads(), sent);
  QCOMPARE(bool(st._progress_dialog), progress);
  QCOMPARE(st._ota_check_timer != nullptr, check_timer);
  QCOMPARE(st._progress_timer != nullptr, stall_timer);
  if (stall_timer) QCOMPARE(st._progress_timer->interval(), 60000);
  // The navigation gate follows the overlay.
  QCOMPARE(form_.sidebar_enabled, overlay_text.isEmpty());
}

void TestUpdateFlow::progress_moves_the_bar_data() {
  QTest::addColumn<int>("done");
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("percent");
  QTest::newRow("50 of 200") << 50 << 200 << 25;
  // Halves go to the even neighbour: 100 / 8 = 12.5 becomes 12, while 300 / 8 = 37.5 becomes 38.
  // Rounding halves up would give 13 for the first.
  QTest::newRow("1 of 8: 12.5 to the even 12") << 1 << 8 << 12;
  QTest::newRow("3 of 8: 37.5 to the even 38") << 3 << 8 << 38;
  // 99.5 rounds to 100, so the bar can be full before completion. The download is complete only
  // when the amounts are equal, and 199 of 200 are not.
  QTest::newRow("199 of 200") << 199 << 200 << 100;
}

void TestUpdateFlow::progress_moves_the_bar() {
  QFETCH(int, done);
  QFETCH(int, total);
  QFETCH(int, percent);
  auto& st = *flow_;
  flow_->show_progress_dialog();
  flow_->_start_progress_timer();
  // Kept only as an address to compare with. The reply puts another timer in its place, so this
  // one must not be used afterwards.
  QTimer* before = st._progress_timer;

  LogCapture logs;
  flow_->on_ota_message(
      J(QString(R"({"cmd": 2, "status": 200, "dw_per": %1, "total_dw": %2})").arg(done).arg(total).toUtf8()));
  QCOMPARE(st._progress_bar->value(), percent);
  QVERIFY(logs.contains(QString("[OTA] Download progress: %1/%2 = %3%").arg(done).arg(total).arg(percent)));
  QVERIFY(st._progress_timer && st._progress_timer != before);  // a fresh stall timeout
  QVERIFY(st._progress_timer->isActive());
  QCOMPARE(progress_percent(done, total), percent);
}

void TestUpdateFlow::progress_without_dialog_restarts_nothing() {
  auto& st = *flow_;
  // A timer without a dialog does not arise from the normal start of a download; it is made here
  // to show that the ignored message leaves it in place.
  flow_->_start_progress_timer();
  QTimer* before = st._progress_timer;
  LogCapture logs;
  flow_->on_ota_message(J(R"({"cmd": 2, "status": 200, "dw_per": 50, "total_dw": 200})"));
  QCOMPARE(st._progress_timer, before);
  QVERIFY(logs.contains("[OTA] Progress received but dialog not open — ignoring."));
  flow_->update_progress(40);  // nothing to move: no crash, no dialog
  QVERIFY(!st._progress_dialog);
}

void TestUpdateFlow::progress_dialog_look_and_place() {
  flow_->show_progress_dialog();
  // A QPointer turns null when its object is destroyed, so the last check can tell a deleted
  // dialog from one that is merely hidden.
  QPointer<QDialog> d = flow_->_progress_dialog;
  QVERIFY(d && d->isVisible());
  QCOMPARE(d->windowTitle(), QString("Downloading Update"));
  // Window flags hold the window type in their low bits and the hints above them. The two parts
  // are compared separately so that a mismatch shows which one is wrong.
  QCOMPARE(d->windowFlags() & ~Qt::WindowType_Mask,
           Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no buttons in the title bar
  QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
  QCOMPARE(d->size(), QSize(400, 120));
  QVERIFY(d->isModal());
  // Centred over the window: 10 + (1024 - 400) / 2 = 322 across and 20 + (600 - 120) / 2 = 260
  // down. The window's own offset has to be included because a dialog is placed in screen
  // coordinates.
  QCOMPARE(d->pos(), QPoint(10 + (1024 - 400) / 2, 20 + (600 - 120) / 2));
  QVERIFY(d->findChild<QLabel*>()->text() == "Downloading update, please wait...");
  QProgressBar* bar = flow_->_progress_bar;
  QCOMPARE(bar->minimum(), 0);
  QCOMPARE(bar->maximum(), 100);
  QCOMPARE(bar->value(), 0);
  QVERIFY(bar->isTextVisible());

  flow_->close_progress_dialog();
  // The flow lets go of both pointers at once, while the dialog itself may be destroyed later by
  // the event loop. Hence the direct check here and the waiting one below.
  QVERIFY(!flow_->_progress_dialog && !flow_->_progress_bar);
  QTRY_VERIFY(!d);  // closed and gone
}

void TestUpdateFlow::check_starts_overlay_and_timeout() {
  flow_->CheckForUpdate();
  QCOMPARE(fota_payloads(), QStringList{QString::fromStdString(msg::update_check_command())});
  QVERIFY(overlay());
  QCOMPARE(overlay()->parentWidget(), form_.page_5);
  QCOMPARE(overlay()->label->text(), QString("Checking for updates... (s)"));
  QVERIFY(!form_.sidebar_enabled);
  // The timeout and the overlay's own countdown are separate timers. They have to agree, or the
  // countdown the user watches would end at another time than the check.
  QCOMPARE(flow_->_ota_check_timer->interval(), 10000);
  QCOMPARE(busy_->countdown().expiry_timer().interval(), 10000);
  // Coarse timers may be 5 % off; the timeout is part of what the user sees.
  QCOMPARE(flow_->_ota_check_timer->timerType(), Qt::PreciseTimer);
}

void TestUpdateFlow::check_timeout() {
  // Must be set before the check starts, because the timer takes its interval then.
  flow_->check_timeout_ms = 100;
  ModalBoxes boxes;
  LogCapture logs;
  flow_->CheckForUpdate();
  QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 5000);
  QCOMPARE(boxes.seen[0].title, QString("No Internet Connection"));
  QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
  QCOMPARE(boxes.seen[0].text,
           QString("Could not reach the update server.\n\nPlease check your internet connection and try again."));
  QCOMPARE(boxes.seen[0].buttons, QStringList{"OK"});
  QVERIFY(logs.contains("[OTA] Timeout — no response from backend."));
  QVERIFY(!overlay());
  QVERIFY(!flow_->_ota_check_timer);

  // With a box open the timeout only hides the overlay.
  flow_->CheckForUpdate();
  flow_->guard._dialog_active = true;
  // Called directly instead of waiting for the timer, so the guard is known to be set at that
  // moment.
  flow_->_on_ota_check_timeout();
  flow_->guard._dialog_active = false;
  QVERIFY(logs.contains("[OTA] Dialog already open, skipping timeout dialog."));
  QVERIFY(!overlay());
  // Twice the 100 ms timeout. If the timer of the second check were still pending, it would fire
  // now, with the guard cleared, and open another box.
  pump(200);
  QCOMPARE(boxes.seen.size(), size_t(1));

  // A late version reply is still handled.
  boxes.answer("No");
  flow_->on_ota_message(J(R"({"cmd": 1, "status": 200, "cur_ver": "1.0", "new_ver": "1.1"})"));
  QCOMPARE(boxes.seen.size(), size_t(2));
  QCOMPARE(boxes.seen[1].title, QString("Update Available"));
}

void TestUpdateFlow::stall_timeout_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("retried");
  QTest::newRow("Retry sends the download again") << "Retry" << true;
  QTest::newRow("Cancel sends nothing") << "Cancel" << false;
}

// Runs from an accepted offer through one progress message into a stall. The first queued answer
// belongs to the offer, the second to the stall box, so their order matters.
void TestUpdateFlow::stall_timeout() {
  QFETCH(QString, answer);
  QFETCH(bool, retried);
  auto& st = *flow_;
  st.stall_timeout_ms = 100;
  ModalBoxes boxes;
  boxes.answer("Yes");
  // The hook runs while the stall box is open, before Retry takes effect, so the timer started by
  // the retry uses the long interval and is still pending when it is checked.
  boxes.answer(answer, [&st](QMessageBox&) { st.stall_timeout_ms = 60000; });  // no second stall during the checks
  LogCapture logs;
  flow_->handle_version_comparison(Json("1.0"), Json("1.1"), Json());
  QVERIFY(st._progress_dialog);
  // Moves the bar off 0, so that the 0 checked after Retry shows the progress really started
  // again.
  flow_->on_ota_message(J(R"({"cmd": 2, "status": 200, "dw_per": 10, "total_dw": 100})"));
  QCOMPARE(st._progress_bar->value(), 10);
  QCOMPARE(st._progress_timer->timerType(), Qt::PreciseTimer);

  QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(2), 5000);
  QCOMPARE(boxes.seen[1].title, QString("Download Stalled"));
  QCOMPARE(boxes.seen[1].icon, QMessageBox::Warning);
  QCOMPARE(boxes.seen[1].text,
           QString("No response received from the server.\n\nWould you like to retry the download?"));
  QCOMPARE(boxes.seen[1].buttons, (QStringList{"Retry", "Cancel"}));
  QCOMPARE(boxes.seen[1].default_button, QString("Retry"));
  QVERIFY(logs.contains("[OTA] Progress timeout — no percentage update received."));

  const QString download = QString::fromStdString(msg::download_command());
  if (retried) {
    // One command from accepting the offer and one from the retry. In the other row, Cancel adds
    // no command, not even a discard.
    QCOMPARE(fota_payloads(), (QStringList{download, download}));
    QVERIFY(st._progress_dialog);
    QCOMPARE(st._progress_bar->value(), 0);
    QVERIFY(st._progress_timer);
    QVERIFY(logs.contains("[OTA] User chose Retry — resending download request."));
  } else {
    QCOMPARE(fota_payloads(), QStringList{download});
    QVERIFY(!st._progress_dialog);
    QVERIFY(!st._progress_timer);
    QVERIFY(logs.contains("[OTA] User cancelled download."));
  }
}

// A failed version reply that arrives while the check-timed-out box waits: the
// overlay goes, no second box opens on top.
void TestUpdateFlow::reply_while_the_timeout_box_is_open() {
  ModalBoxes boxes;
  // Both start values would fail the checks below, so the test cannot pass if the hook is never
  // run.
  bool overlay_during = true;
  size_t boxes_during = 0;
  boxes.answer("OK", [&](QMessageBox&) {
    // The timeout has already taken down the overlay of the check. Another is shown here so that
    // there is something for the late reply to hide.
    busy_->S_show_loading(form_.page_5, "Checking for updates...", 10000);
    flow_->on_ota_message(J(R"({"cmd": 1, "status": 303})"));
    overlay_during = overlay() != nullptr;
    pump(50);
    boxes_during = boxes.seen.size();
  });
  flow_->CheckForUpdate();
  // Returns only after the box has been answered, so everything in the hook happens inside this
  // call.
  flow_->_on_ota_check_timeout();
  QCOMPARE(boxes.seen.size(), size_t(1));
  QCOMPARE(boxes_during, size_t(1));
  QVERIFY(!overlay_during);
  QVERIFY(!flow_->guard._dialog_active);
}

// ---- end to end: the flow, a bridge of our own and the simulator on a real broker ----

namespace {

// Publishes through a bus probe, and hands what the probe receives on the update
// service's topic to the flow (the role the bus client's bridge plays in the app).
class ProbeBridge : public Publisher {
 public:
  // Set after construction, because the flow needs the bridge as its publisher first. It turns
  // null if the flow is deleted, and replies arriving then are counted as delivered but go
  // nowhere.
  QPointer<UpdateFlow> flow;  // where the replies go

  // Polls the probe every 5 ms from the event loop, so replies reach the flow in the thread that
  // owns its widgets. The timer is a member, so delivery ends with the bridge.
  explicit ProbeBridge(BusProbe& probe) : probe_(probe) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { deliver(); });
    timer_.start(5);
  }
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
    return probe_.publish(topic, payload, qos, retain);
  }

 private:
  // The probe keeps all payloads received so far, and delivered_ marks where the last call
  // stopped. It advances before the hand-over, so a reply is not given twice even if handling it
  // opens a box with an event loop of its own. Text that does not parse is skipped.
  void deliver() {
    const auto replies = probe_.payloads(msg::TOPIC_FOTA_RESP);
    while (delivered_ < replies.size()) {
      const std::string payload = replies[delivered_++];
      if (auto json = parse_json(payload); json && flow) flow->on_ota_message(BusMessage::from_json(*json));
    }
  }
  // A reference only: the probe must outlive the bridge, which the test gets by declaring the
  // probe first.
  BusProbe& probe_;
  QTimer timer_;
  size_t delivered_ = 0;
};

}  // namespace

// Each row gives the simulator's options, the buttons to press, and the boxes and commands that
// must follow. Titles and answers pair up one to one, because every box takes one answer.
void TestUpdateFlow::whole_conversation_with_the_simulator_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QStringList>("answers");
  QTest::addColumn<QStringList>("titles");    // boxes in order
  QTest::addColumn<QStringList>("commands");  // commands the flow sent, by MSG
  QTest::addColumn<bool>("overlay_at_end");
  // Four download steps make the halfway message 500 of 1000, which the test looks for in the log.
  // The installing overlay stays at the end because a successful install reply does not hide it.
  QTest::newRow("upgrade, download in steps, install")
      << QStringList{"--cur-ver", "1.0.0", "--new-ver", "1.1.0", "--changelog", "A;B", "--download-steps", "4"}
      << QStringList{"Yes", "Install"} << QStringList{"Update Available", "Update Ready"}
      << QStringList{"CHKVER", "STRTDOWNLD", "INSTALL"} << true;
  // The retried download stalls at the same step, so the box comes twice. The two download
  // commands are the first and the retry; the final Cancel sends none.
  QTest::newRow("stalled download, retry, stalls again, cancel")
      << QStringList{"--download-steps", "3", "--download-stall-at", "1"} << QStringList{"Yes", "Retry", "Cancel"}
      << QStringList{"Update Available", "Download Stalled", "Download Stalled"}
      << QStringList{"CHKVER", "STRTDOWNLD", "STRTDOWNLD"} << false;
  QTest::newRow("download fails with 305")
      << QStringList{"--download-fail", "305"} << QStringList{"Yes", "OK"}
      << QStringList{"Update Available", "Server Error"} << QStringList{"CHKVER", "STRTDOWNLD"} << false;
  // Cancel in the ready box sends the discard command, and its failing reply brings the third box.
  QTest::newRow("completion without amounts, cancel, discard fails")
      << QStringList{"--download-no-amounts", "--discard-status", "401"} << QStringList{"Yes", "Cancel", "OK"}
      << QStringList{"Update Available", "Update Ready", "Cancellation Failed"}
      << QStringList{"CHKVER", "STRTDOWNLD", "DELINSTALL"} << false;
  QTest::newRow("silent service: the check times out")
      << QStringList{"--check-status", "silent"} << QStringList{"OK"} << QStringList{"No Internet Connection"}
      << QStringList{"CHKVER"} << false;
}

void TestUpdateFlow::whole_conversation_with_the_simulator() {
  QFETCH(QStringList, options);
  QFETCH(QStringList, answers);
  QFETCH(QStringList, titles);
  QFETCH(QStringList, commands);
  QFETCH(bool, overlay_at_end);

  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice device;
  QProcess sim;
  // Replies after 20 ms and steps of 60 ms stay well below the timeouts set further down, 1500 ms
  // and 800 ms, so only the rows meant to time out do so. The row's own options come last.
  start_simulator(sim, broker.port(), device.root() + "/configs",
                  QStringList{"--reply-ms", "20", "--download-step-ms", "60"} + options, QProcess::MergedChannels);
  QVERIFY(sim.waitForStarted());
  QByteArray out;
  // Output is collected across the retries, since the line may arrive in several pieces and each
  // read removes what it returns.
  QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAll()).contains("connected to the broker"), 10000);

  // Listens to both directions: the replies feed the bridge, and the commands show at the end what
  // really went through the broker.
  BusProbe probe(broker.port(), {msg::TOPIC_FOTA_RESP, msg::TOPIC_FOTA_CMD});
  QVERIFY(probe.wait_connected());
  pump(200);  // the simulator's subscription settles
  ProbeBridge bridge(probe);
  // The flow from init() sends to the recording publisher, so it is replaced by one that sends
  // through the bridge. The window and the overlay are kept.
  delete flow_;
  flow_ = new UpdateFlow(window_, form_, bridge, *busy_);
  bridge.flow = flow_;
  flow_->check_timeout_ms = 1500;
  flow_->stall_timeout_ms = 800;

  ModalBoxes boxes;
  for (const QString& a : answers) boxes.answer(a);
  LogCapture logs;
  flow_->CheckForUpdate();
  // A box is counted as soon as it is seen, while it may still be open. Waiting for the guard as
  // well makes sure the last one has been answered and its consequences have begun.
  QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == size_t(titles.size()) && !flow_->guard._dialog_active, 20000);
  pump(300);  // the last replies settle (an install or discard reply)

  QStringList seen;
  for (const auto& b : boxes.seen) seen << b.title;
  QCOMPARE(seen, titles);
  QStringList sent;
  // Read from the broker rather than from the flow, so a command that was published but did not
  // arrive would be missed here. A command without MSG appears as an empty entry and fails the
  // comparison.
  for (const auto& p : probe.payloads(msg::TOPIC_FOTA_CMD)) {
    sent << QString::fromStdString(parse_json(p)->value("MSG", ""));
  }
  QCOMPARE(sent, commands);
  QCOMPARE(overlay() != nullptr, overlay_at_end);
  QVERIFY(!flow_->_progress_dialog);
  if (titles.contains("Update Ready")) QVERIFY(logs.contains("[OTA] Download complete"));
  if (overlay_at_end) {
    QVERIFY(logs.contains("[OTA] Install started"));
    QVERIFY(logs.any_contains("[OTA] Download progress: 500/1000 = 50%"));
  }

  delete flow_;  // before the bridge it sends through
  flow_ = nullptr;
  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

// Provides a QApplication, which the widgets need; the main function for tests without a GUI would
// not do.
QTEST_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
