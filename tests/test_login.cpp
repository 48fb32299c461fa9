// The settings login: typing through the on-screen keyboard into the active
// field, the checks against log.json and their four warning boxes, the once-only
// handlers, the eye button, and that no password ever reaches the log.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include "bus/messages.h"
#include "settings/login.h"
#include "settings/settings.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/unusual_files.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/busy_overlay.h"
#include "widgets/keyboard_widget.h"
#include "widgets/navigation_gate.h"

using namespace diag;
using diag::test::LogCapture;
using diag::test::ModalBoxes;
using diag::test::RecordingPublisher;
using diag::test::SpecialFile;
using diag::test::TempDevice;

namespace {

// Drives the settings login on a built form, with its files in a temporary device directory and
// its bus messages caught by a recording publisher. A test opens the page with logo(), fills the
// fields through the on-screen keys or directly, and clicks the login button. It then judges the
// outcome by the published commands, the current page, the message boxes and the captured log.
// logo() has to come before type() or press_login(), because the first visit creates the keyboard.
// The stored pair below is what init() writes to log.json, and tests may overwrite that file
// before they log in.
const char* const STORED_USER = "technician";
// The mixed case matters twice: "xq7pl2mr" must be refused as a different password, and typing
// this one makes type() switch Shift on and off.
const char* const STORED_PASS = "Xq7pL2mR";

}  // namespace

// init() and cleanup() run around each test and each data row, so neither the active field nor the
// keyboard carries over from one case to the next.
class TestLogin : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void logo_button_prepares_the_page();
  void first_visit_has_no_active_field_and_later_visits_keep_it();
  void typing_goes_into_the_tapped_field();
  void check_outcomes_data();
  void check_outcomes();
  void five_logo_presses_then_one_login_run_one_check();
  void missing_log_json_shows_nothing();
  void unreadable_config_keeps_the_login_page();
  void eye_button_toggles_and_a_new_visit_masks_again();
  void unreadable_eye_icons_leave_the_button_without_image_data();
  void unreadable_eye_icons_leave_the_button_without_image();
  void no_password_in_the_log_of_a_whole_login();

 private:
  void write_login(const QByteArray& usr, const QByteArray& pss);
  // Calls the button's handler directly. Each call publishes a stop command, so tests that look
  // only at the commands of a login clear pub_.messages after it.
  void logo() { login_->onbtnclicked(pub_, dev_->paths()); }
  void type(const QString& text);
  void tap(QLineEdit* field);
  // Sends a click instead of calling the handler, so a handler connected twice would run twice and
  // show up in the counts.
  void press_login() { QTest::mouseClick(form_->btnlogin, Qt::LeftButton); }
  QStringList app_payloads() const;

  std::unique_ptr<TempDevice> dev_;
  std::unique_ptr<Form> form_;
  // Raw pointer: cleanup() deletes the window by hand, ahead of the objects its children were
  // built with.
  QWidget* window_ = nullptr;
  std::unique_ptr<NavigationGate> gate_;
  LoginPage* login_ = nullptr;  // the window owns it, its Settings page and busy overlay
  RecordingPublisher pub_;
};

void TestLogin::init() {
  dev_ = std::make_unique<TempDevice>();
  write_login(STORED_USER, STORED_PASS);
  dev_->write_json("configs/config.json",
                   Json{{"can_port",
                         {{"padding", 170}, {"BR", 500000}, {"Can_Type", "CAN"}, {"Engine_type", "Mahindra"}}},
                        {"live_page", {{"sensors", Json::array()}}}});
  // Both icons have the same black pixels. The tests tell them apart by the icon's cache key, not
  // by how they look.
  for (const char* icon : {"eye_open.png", "eye_off.png"}) {
    QImage img(35, 35, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QVERIFY(img.save(dev_->root() + "/bin/ui/icons/" + icon));
  }
  form_ = std::make_unique<Form>();
  window_ = new QWidget;
  setup_form(*form_, window_);
  gate_ = std::make_unique<NavigationGate>(*form_);
  auto* busy = new BusyOverlay(window_, *form_, *gate_);
  login_ = new LoginPage(*form_, *new SettingsPage(*form_, *busy, window_), window_);
  window_->show();
  window_->activateWindow();
  // Keyboard focus needs an active window, and the taps on the fields depend on focus.
  QVERIFY(QTest::qWaitForWindowActive(window_));
  // Drops whatever was published during the setup, so that a test counts from zero.
  pub_.messages.clear();
}

// The order is the reverse of init(). The window goes first because the login page, settings page
// and busy overlay below it were given references to the form and the gate; the device directory
// goes last.
void TestLogin::cleanup() {
  delete window_;
  window_ = nullptr;
  login_ = nullptr;
  gate_.reset();
  form_.reset();
  dev_.reset();
}

void TestLogin::write_login(const QByteArray& usr, const QByteArray& pss) {
  dev_->write_json("configs/log.json", Json{{"usr", usr.toStdString()}, {"pss", pss.toStdString()}});
}

// Types through the keyboard's own keys, as a finger would.
void TestLogin::type(const QString& text) {
  // Each character is one click on the key whose caption matches it. For "Ab 1" the clicks are
  // Shift, "A", "Shift▲", "b", Space, "1". The keyboard must exist already, so logo() has to have
  // run.
  VirtualKeyboard* kb = login_->virtual_keyboard;
  QVERIFY(kb);
  // Looks the key up again for each click, because the captions change with Shift: the Shift key
  // itself reads "Shift▲" while it is on. Returns null if no key has the caption.
  auto find = [kb](const QString& caption) -> QPushButton* {
    for (int i = 0; i < kb->layout->count(); ++i)
      if (auto* b = qobject_cast<QPushButton*>(kb->layout->itemAt(i)->widget()))
        if (b->text() == caption) return b;
    return nullptr;
  };
  for (QChar ch : text) {
    const bool upper = ch.isUpper();
    // Blanks and digits are not upper case, so they too switch Shift off before their key is
    // looked up.
    if (upper != kb->shift_on) QTest::mouseClick(find(kb->shift_on ? "Shift▲" : "Shift"), Qt::LeftButton);
    QPushButton* b = find(ch == ' ' ? QStringLiteral("Space") : QString(ch));
    QVERIFY2(b, qPrintable(QString(ch)));
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Switches Shift off again after a text that ends in a capital, such as "Xq7pL2mR", so the
  // keyboard is left in lower case.
  if (kb->shift_on) QTest::mouseClick(find("Shift▲"), Qt::LeftButton);
}

void TestLogin::tap(QLineEdit* field) { QTest::mouseClick(field, Qt::LeftButton); }

// Keeps the order of publishing, which lets the callers check that stop comes before start.
QStringList TestLogin::app_payloads() const {
  QStringList out;
  for (const auto& m : pub_.messages)
    if (m.topic == msg::TOPIC_APP_CMD) out << QString::fromStdString(m.payload);
  return out;
}

void TestLogin::logo_button_prepares_the_page() {
  // Text put in beforehand makes the later checks for empty fields prove that the visit clears
  // them.
  form_->ltdUsername->setText("left over");
  form_->ltdPassword->setText("left over");
  QVERIFY(!login_->virtual_keyboard);  // made at the first visit, not before
  logo();
  QCOMPARE(app_payloads(), QStringList{QString::fromStdString(msg::stop_command())});
  QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_7);
  QVERIFY(form_->ltdUsername->text().isEmpty());
  QVERIFY(form_->ltdPassword->text().isEmpty());
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Password);
  QVERIFY(form_->ltdPassword->inputMethodHints() & Qt::ImhHiddenText);
  QVERIFY(!form_->btneye->icon().isNull());
  QVERIFY(login_->virtual_keyboard);
  QCOMPARE(login_->virtual_keyboard->parentWidget(), form_->frame_2);
  QCOMPARE(form_->ltdUsername->focusPolicy(), Qt::StrongFocus);
  QCOMPARE(form_->ltdPassword->focusPolicy(), Qt::StrongFocus);

  // The keyboard is made once; each visit gets a fresh focus filter.
  VirtualKeyboard* kb = login_->virtual_keyboard;
  QObject* filter = login_->focus_filter;
  logo();
  QCOMPARE(login_->virtual_keyboard, kb);
  // Counts the keyboards in the frame as well, since a second one could be added there while the
  // pointer stayed the same.
  QCOMPARE(form_->frame_2->findChildren<VirtualKeyboard*>().size(), 1);
  QVERIFY(login_->focus_filter != filter);
  QCOMPARE(app_payloads().size(), 2);  // every press sends the stop command
}

void TestLogin::first_visit_has_no_active_field_and_later_visits_keep_it() {
  logo();
  QVERIFY(!login_->active_field);
  // With no active field the keys have no target, so both fields must stay empty.
  type("abc");
  QVERIFY(form_->ltdUsername->text().isEmpty());
  QVERIFY(form_->ltdPassword->text().isEmpty());

  tap(form_->ltdPassword);
  QCOMPARE(login_->active_field, form_->ltdPassword);
  logo();  // leave and come back
  type("xy");
  // The visit cleared the text but kept the active field, so "xy" typed without a new tap is the
  // whole content.
  QCOMPARE(form_->ltdPassword->text(), QStringLiteral("xy"));
  QVERIFY(form_->ltdPassword->styleSheet().contains("2px solid #00cccc"));
  QVERIFY(form_->ltdUsername->styleSheet().contains("1px solid gray"));
}

void TestLogin::typing_goes_into_the_tapped_field() {
  logo();
  tap(form_->ltdUsername);
  QCOMPARE(login_->active_field, form_->ltdUsername);
  const QString active = form_->ltdUsername->styleSheet();
  for (const char* part :
       {"2px solid #00cccc", "border-radius: 6px", "padding: 4px", "selection-background-color: #00cccc"})
    QVERIFY2(active.contains(part), part);
  type("Ab 1");
  QCOMPARE(form_->ltdUsername->text(), QStringLiteral("Ab 1"));

  // Erase works at the cursor; the keyboard's Space is one blank.
  login_->handle_key_press("BACKSPACE");
  // The two erases remove "1" and then the blank, taking "Ab 1" to "Ab".
  login_->handle_key_press("BACKSPACE");
  QCOMPARE(form_->ltdUsername->text(), QStringLiteral("Ab"));
  form_->ltdUsername->setCursorPosition(1);
  login_->handle_key_press("x");
  // With the cursor at 1 the key's character goes between the two letters instead of at the end.
  QCOMPARE(form_->ltdUsername->text(), QStringLiteral("Axb"));

  tap(form_->ltdPassword);
  QCOMPARE(login_->active_field, form_->ltdPassword);
  QVERIFY(form_->ltdUsername->styleSheet().contains("1px solid gray"));
  QVERIFY(form_->ltdPassword->styleSheet().contains("2px solid #00cccc"));
  // The cursor goes after the last character of the field made active.
  form_->ltdUsername->setCursorPosition(0);
  tap(form_->ltdUsername);
  // 3 is the length of "Axb". The cursor was put at 0 first, so the value must come from the tap.
  QCOMPARE(form_->ltdUsername->cursorPosition(), 3);
}

void TestLogin::check_outcomes_data() {
  QTest::addColumn<QByteArray>("stored_pass");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("pass");
  QTest::addColumn<QString>("box");  // empty: logged in
  const QByteArray pw = STORED_PASS;
  QTest::newRow("both empty asks for the user name") << pw << ""
                                                     << ""
                                                     << "Enter Username";
  QTest::newRow("blank-only user name counts as empty") << pw << "   "
                                                        << "x"
                                                        << "Enter Username";
  QTest::newRow("password missing") << pw << STORED_USER << ""
                                    << "Enter Password";
  QTest::newRow("blank-only password counts as empty") << pw << STORED_USER << "  "
                                                       << "Enter Password";
  QTest::newRow("user name differs in case") << pw << "Technician" << STORED_PASS << "Username Incorrect";
  // With both entries wrong only the user name is reported, which fixes the order of the checks.
  QTest::newRow("both wrong judges the user name") << pw << "someone"
                                                   << "wrong"
                                                   << "Username Incorrect";
  QTest::newRow("right user, wrong password") << pw << STORED_USER << "xq7pl2mr"
                                              << "Password Incorrect";
  QTest::newRow("blanks around the input are trimmed") << pw << "  technician "
                                                       << " Xq7pL2mR  "
                                                       << "";
  QTest::newRow("exact pair") << pw << STORED_USER << STORED_PASS << "";
  // Only the typed text is trimmed. The input becomes "Xq7pL2mR" while the stored value keeps its
  // leading blank, so the two differ even though the user typed the stored text exactly.
  QTest::newRow("stored password with a blank can never match") << QByteArray(" Xq7pL2mR") << STORED_USER << " Xq7pL2mR"
                                                                << "Password Incorrect";
}

void TestLogin::check_outcomes() {
  QFETCH(QByteArray, stored_pass);
  QFETCH(QString, user);
  QFETCH(QString, pass);
  QFETCH(QString, box);
  write_login(STORED_USER, stored_pass);
  logo();
  // Removes the stop command sent by logo(), so the lists below hold only what the login itself
  // publishes.
  pub_.messages.clear();
  form_->ltdUsername->setText(user);
  form_->ltdPassword->setText(pass);

  // Has to exist before the click: a modal box keeps press_login() from returning until it is
  // closed.
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  press_login();
  if (box.isEmpty()) {
    QCOMPARE(boxes.seen.size(), size_t(0));
    QCOMPARE(app_payloads(),
             (QStringList{QString::fromStdString(msg::stop_command()), QString::fromStdString(msg::start_command())}));
    QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_6);
    QTRY_COMPARE(form_->tblCan->rowCount(), 4);  // the per-login loads follow
  } else {
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen[0].text, box);
    QCOMPARE(boxes.seen[0].parent, form_->stackedWidget);
    // A refused login publishes nothing, not even the stop command that starts an accepted one.
    QVERIFY(app_payloads().isEmpty());
    QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_7);
  }
}

// Guards against connecting the login handler on each visit. Five connections would run the check
// five times, giving five boxes for the wrong password and ten commands for the right one, instead
// of one box and two commands.
void TestLogin::five_logo_presses_then_one_login_run_one_check() {
  for (int i = 0; i < 5; ++i) logo();
  QCOMPARE(app_payloads().size(), 5);
  form_->ltdUsername->setText(STORED_USER);
  form_->ltdPassword->setText("wrong");
  {
    ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
    press_login();
    QTRY_COMPARE(boxes.seen.size(), size_t(1));
  }
  pub_.messages.clear();
  form_->ltdPassword->setText(STORED_PASS);
  press_login();
  QCOMPARE(app_payloads().size(), 2);  // one stop, one start
}

void TestLogin::missing_log_json_shows_nothing() {
  QFile::remove(dev_->paths().log_json);
  logo();
  pub_.messages.clear();
  form_->ltdUsername->setText(STORED_USER);
  form_->ltdPassword->setText(STORED_PASS);
  LogCapture log;
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  press_login();
  // Gives a box or command that comes late time to appear before the test concludes that there is
  // none.
  QTest::qWait(30);
  QCOMPARE(boxes.seen.size(), size_t(0));
  QVERIFY(app_payloads().isEmpty());
  QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_7);
  QVERIFY(log.any_contains("[Error] Failed to load log.json: "));

  // Not JSON at all: the same.
  dev_->write("configs/log.json", "usr=technician");
  // Without this the line logged for the missing file would satisfy the next check too.
  log.clear();
  press_login();
  QVERIFY(log.any_contains("[Error] Failed to load log.json: "));
  QVERIFY(app_payloads().isEmpty());

  // Without `usr`, filled fields are always a wrong user name.
  dev_->write_json("configs/log.json", Json{{"pss", STORED_PASS}});
  press_login();
  // The same recorder has been in place since the first click, so a count of one also shows that
  // the two failed loads opened no box.
  QCOMPARE(boxes.seen.size(), size_t(1));
  QCOMPARE(boxes.seen[0].text, QStringLiteral("Username Incorrect"));
}

void TestLogin::unreadable_config_keeps_the_login_page() {
  dev_->write("configs/config.json", "{ broken");
  logo();
  pub_.messages.clear();
  form_->ltdUsername->setText(STORED_USER);
  form_->ltdPassword->setText(STORED_PASS);
  press_login();
  // The login itself is accepted and both commands go out; the broken config.json only prevents
  // the change to page_6.
  QCOMPARE(app_payloads(),
           (QStringList{QString::fromStdString(msg::stop_command()), QString::fromStdString(msg::start_command())}));
  QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_7);
}

void TestLogin::eye_button_toggles_and_a_new_visit_masks_again() {
  logo();
  const qint64 off_key = form_->btneye->icon().cacheKey();
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Normal);
  QVERIFY(form_->btneye->icon().cacheKey() != off_key);
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Password);
  // Leaves the password readable, so that the masked state checked after the next visits must come
  // from the visit.
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  logo();
  logo();  // a second visit adds no second handler: one click is one toggle
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Password);
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  // Two handlers would switch to Normal and straight back to Password, so this check would fail.
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Normal);
}

void TestLogin::unreadable_eye_icons_leave_the_button_without_image_data() {
  QTest::addColumn<int>("kind");  // -1: no icon files
  QTest::newRow("missing") << -1;
  // The kinds are stored as plain numbers, which leaves -1 free to mean that the files are
  // removed.
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
    QTest::newRow(diag::test::special_file_name(kind)) << int(kind);
}

void TestLogin::unreadable_eye_icons_leave_the_button_without_image() {
  QFETCH(int, kind);
  QStringList icons;
  // The order matters: the log check at the end takes icons[1], which is eye_open.png.
  for (const char* icon : {"eye_off.png", "eye_open.png"}) {
    const QString path = dev_->root() + "/bin/ui/icons/" + icon;
    if (kind < 0)
      QFile::remove(path);
    else
      QVERIFY(diag::test::place_special_file(path, static_cast<SpecialFile>(kind)));
    icons << path;
  }
  // Set up after the files are in place and before the first visit, so it covers each load. For
  // the other kinds it watches an empty list, and the expected count stays 0.
  const diag::test::FifoWatch watch(kind == int(SpecialFile::Fifo) ? icons : QStringList{});
  LogCapture log;
  logo();
  form_->btneye->grab();  // painted as on the screen
  QVERIFY(form_->btneye->icon().isNull());
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  form_->btneye->grab();
  QVERIFY(form_->btneye->icon().isNull());
  // The click still switches the password to readable, so the toggle does not depend on an icon.
  QCOMPARE(form_->ltdPassword->echoMode(), QLineEdit::Normal);
  QCOMPARE(watch.opened(), 0);
  // The log line is checked only for special files; for missing ones the test demands just the
  // empty icon.
  if (kind >= 0)
    QVERIFY(log.contains("[Login] ⚠️ Eye icon not loaded: " + icons[1] + " " +
                         diag::test::special_file_refusal(static_cast<SpecialFile>(kind))));
}

void TestLogin::no_password_in_the_log_of_a_whole_login() {
  // Starts before the first visit, so that opening the page, each key press and both logins are
  // covered.
  LogCapture log;
  logo();
  tap(form_->ltdUsername);
  type(STORED_USER);
  tap(form_->ltdPassword);
  type("Wrongpw9");
  {
    ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
    press_login();
    QTest::qWait(30);
  }
  QTest::mouseClick(form_->btneye, Qt::LeftButton);
  // Eight erases match the eight characters of "Wrongpw9". The password field is still the active
  // one after the refused login and the click on the eye button, so the right password then goes
  // into an empty field.
  for (int i = 0; i < 8; ++i) login_->handle_key_press("BACKSPACE");
  type(STORED_PASS);
  press_login();
  // Shows that the second login was accepted, so the captured log covers a refusal and a success.
  QCOMPARE(form_->stackedWidget->currentWidget(), form_->page_6);
  QTRY_COMPARE(form_->tblCan->rowCount(), 4);
  // With an empty log the loop below would pass without checking a single line.
  QVERIFY(!log.lines().isEmpty());
  for (const QString& line : log.lines()) {
    QVERIFY2(!line.contains(STORED_PASS), qPrintable(line));
    QVERIFY2(!line.contains("Wrongpw9"), qPrintable(line));
  }
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
