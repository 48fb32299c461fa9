/*
 * Runs the login that guards the Settings page. The logo click stops the diagnostic service, shows
 * page_7 and prepares it. A focus filter on the two line edits then keeps the active field
 * current, and the on-screen keyboard types into that field. The Login button compares both fields
 * with log.json, and a match restarts the service and opens page_6 once the Settings page could be
 * set up. The keyboard and the button connections survive from visit to visit, while the fields,
 * the masking and the focus filter are renewed each time.
 */
#include "settings/login.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "ui/form.h"
#include "widgets/keyboard_widget.h"

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace diag {
namespace {

const char* const ACTIVE_FIELD_QSS =
    "border: 2px solid #00cccc; border-radius: 6px; padding: 4px; selection-background-color: #00cccc;";
const char* const OTHER_FIELD_QSS = "border: 1px solid gray; border-radius: 6px; padding: 4px;";

// A missing, refused or undecodable icon file leaves the button without an image.
// The file is read here, through the device-file check, not left to QIcon: that
// would open whatever is at the path when the button is painted, a FIFO included.
QIcon eye_icon(const QString& icons_dir, const char* file) {
  const QString path = icons_dir + QLatin1Char('/') + QLatin1String(file);
  QString error;
  const auto bytes = read_device_file(path, MAX_DEVICE_FILE_BYTES, &error);
  if (!bytes) {
    // A file that does not exist gives no log line; one that is there but was refused is worth a
    // message.
    if (QFileInfo::exists(path)) log_line(QStringLiteral("[Login] ⚠️ Eye icon not loaded: %1").arg(error));
    return QIcon();
  }
  QPixmap pixmap;
  return pixmap.loadFromData(*bytes) ? QIcon(pixmap) : QIcon();
}

// Modal: the call returns when the user has closed the box, so the login handler waits here.
void login_warning(Form& form, const QString& text) {
  QMessageBox::warning(form.stackedWidget, QStringLiteral("Error"), text, QMessageBox::Ok);
}

}  // namespace

FocusFilter::FocusFilter(LoginPage& login, QObject* parent) : QObject(parent), login_(login) {}

// Returning false lets the line edit still handle its own focus event, which draws the cursor.
// set_active_field calls setFocus() again, but a field that already has the focus gets no second
// FocusIn, so this does not loop.
bool FocusFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (auto* field = qobject_cast<QLineEdit*>(watched)) login_.set_active_field(field);
  }
  return false;
}

LoginPage::LoginPage(Form& form, SettingsPage& settings, QObject* parent)
    : QObject(parent), form_(form), settings_(settings) {}

void LoginPage::onbtnclicked(Publisher& pub, const DevicePaths& paths) {
  msg::send_app(pub, msg::stop_command());
  form_.stackedWidget->setCurrentWidget(form_.page_7);
  validateLogin(paths, pub);
}

void LoginPage::validateLogin(const DevicePaths& paths, Publisher& pub) {
  Form& form = form_;
  form.ltdUsername->clear();
  form.ltdPassword->clear();

  form.btneye->setIcon(eye_icon(paths.icons_dir, "eye_off.png"));
  form.btneye->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  form.frame_2->setStyleSheet(QStringLiteral("QFrame#frame_2 { background: transparent; border: none; }"));

  // The last visit may have ended with the password shown. Echo mode and icon are reset together
  // because toggle_password decides by the echo mode alone.
  form.ltdPassword->setEchoMode(QLineEdit::Password);
  form.ltdPassword->setInputMethodHints(form.ltdPassword->inputMethodHints() | Qt::ImhHiddenText);

  // frame_2 owns the keyboard and the layout; the member is a plain pointer. A widget takes one
  // layout, so a second pass here would leave a new keyboard outside it.
  if (!virtual_keyboard) {
    auto* keyboard = new VirtualKeyboard(form.frame_2);
    auto* box = new QVBoxLayout(form.frame_2);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(keyboard);
    QObject::connect(keyboard, &VirtualKeyboard::keyPressed, this,
                     [this](const QString& text) { handle_key_press(text); });
    virtual_keyboard = keyboard;
  }

  // A second connection would toggle twice per click, and the password would end up as it was.
  if (!_eye_connected) {
    const QString icons_dir = paths.icons_dir;
    QObject::connect(form.btneye, &QPushButton::clicked, this, [this, icons_dir] { toggle_password(icons_dir); });
    _eye_connected = true;
  }

  // A fresh filter per visit; the previous one stops watching.
  if (focus_filter) {
    // deleteLater() waits for the event loop. Without the removal, the old filter would go on
    // receiving events beside the new one until then.
    form.ltdUsername->removeEventFilter(focus_filter);
    form.ltdPassword->removeEventFilter(focus_filter);
    focus_filter->deleteLater();
  }
  auto* filter = new FocusFilter(*this, form.page_7);
  focus_filter = filter;
  form.ltdUsername->installEventFilter(filter);
  form.ltdPassword->installEventFilter(filter);
  form.ltdUsername->setFocusPolicy(Qt::StrongFocus);
  form.ltdPassword->setFocusPolicy(Qt::StrongFocus);

  // `paths` is copied into the handler but `pub` is held by reference, so the publisher must
  // outlive this connection.
  if (!_onlogin) {
    QObject::connect(form.btnlogin, &QPushButton::released, this, [this, paths, &pub] { onlogbtnclicked(paths, pub); });
    _onlogin = true;
  }
}

void LoginPage::toggle_password(const QString& icons_dir) {
  Form& form = form_;
  if (form.ltdPassword->echoMode() == QLineEdit::Password) {
    form.ltdPassword->setEchoMode(QLineEdit::Normal);
    form.btneye->setIcon(eye_icon(icons_dir, "eye_open.png"));
    log_line("[Login] 👁 Password shown");
  } else {
    form.ltdPassword->setEchoMode(QLineEdit::Password);
    form.btneye->setIcon(eye_icon(icons_dir, "eye_off.png"));
    log_line("[Login] 🙈 Password hidden");
  }
}

// A null field leaves the previous active field in place. `active_field` is stored before
// setFocus(), so the nested call that comes through the focus filter works on the same field.
void LoginPage::set_active_field(QLineEdit* field) {
  Form& form = form_;
  if (!field) return;
  active_field = field;
  field->setFocus();
  // Cursor after the last character, nothing marked: insert() types at the cursor and would
  // replace marked text.
  field->end(false);
  QLineEdit* other = (field == form.ltdUsername) ? form.ltdPassword : form.ltdUsername;
  field->setStyleSheet(QString::fromLatin1(ACTIVE_FIELD_QSS));
  if (other && other != field) other->setStyleSheet(QString::fromLatin1(OTHER_FIELD_QSS));
}

void LoginPage::handle_key_press(const QString& text) {
  QLineEdit* field = active_field;
  // Until a field has been active once, keys are dropped.
  if (!field) return;
  if (text == QLatin1String("BACKSPACE"))
    field->backspace();
  else
    field->insert(text);
}

void LoginPage::onlogbtnclicked(const DevicePaths& paths, Publisher& pub) {
  Form& form = form_;
  QString error;
  const auto record = read_json_object(paths.log_json, &error);
  if (!record) {
    log_line(QStringLiteral("[Error] Failed to load log.json: %1").arg(error));
    return;
  }
  // Neither the stored nor the typed password ever goes into a log line.
  const QString stored_user = QString::fromStdString(text_member(*record, "usr"));
  const QString stored_pass = QString::fromStdString(text_member(*record, "pss"));
  // Outer spaces of the input do not count: " abc " is compared as "abc". The stored text is
  // compared as it stands.
  const QString user = form.ltdUsername->text().trimmed();
  const QString pass = form.ltdPassword->text().trimmed();

  // Empty input ends here, so it can never match a stored text that is empty too.
  if (user.isEmpty()) return login_warning(form, QStringLiteral("Enter Username"));
  if (pass.isEmpty()) return login_warning(form, QStringLiteral("Enter Password"));

  if (user == stored_user && pass == stored_pass) {
    log_line("[Login] ✅ Login accepted");
    msg::send_app(pub, msg::stop_command());
    msg::send_app(pub, msg::start_command());
    // When the page cannot be prepared the Login page stays in front; setup_settings_page has
    // logged the reason.
    if (settings_.setup_settings_page(paths, pub)) form.stackedWidget->setCurrentWidget(form.page_6);
    return;
  }
  log_line("[Login] ❌ Login refused");
  if (user != stored_user)
    login_warning(form, QStringLiteral("Username Incorrect"));
  else
    login_warning(form, QStringLiteral("Password Incorrect"));
}

}  // namespace diag
