#pragma once
// The login in front of the Settings page: the Login page with its on-screen
// keyboard, and the check of the typed user name and password against log.json.
#include "common/device_paths.h"

#include <QObject>
#include <QString>

class QLineEdit;

namespace diag {

struct Form;
class Publisher;

class LoginPage;
class SettingsPage;
class VirtualKeyboard;

// Watches both line edits of the Login page; a field that gets the focus becomes
// the active field. Never consumes an event.
class FocusFilter : public QObject {
  Q_OBJECT
 public:
  explicit FocusFilter(LoginPage& login, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LoginPage& login_;
};

// The Login page for the whole run, built with the other controllers: what it
// keeps between visits (the keyboard, made at the first visit and then reused;
// the field the keyboard types into; this visit's focus filter; the buttons
// connected once) and the check that opens the Settings page.
class LoginPage : public QObject {
  Q_OBJECT
 public:
  LoginPage(Form& form, SettingsPage& settings, QObject* parent = nullptr);

  // The logo-button action: stop command, Login page, page prepared.
  void onbtnclicked(Publisher& pub, const DevicePaths& paths);
  // Prepares the Login page for one visit (fields cleared, password masked, the
  // keyboard and the button handlers made once).
  void validateLogin(const DevicePaths& paths, Publisher& pub);
  // Shows or hides the password and swaps the eye icon.
  void toggle_password(const QString& icons_dir);
  // The Login button: checks the input against log.json; on success restarts the
  // diagnostic service, prepares the Settings page and shows it.
  void onlogbtnclicked(const DevicePaths& paths, Publisher& pub);
  // Makes `field` the field that receives the keyboard's input.
  void set_active_field(QLineEdit* field);
  // Types one text from the keyboard into the active field.
  void handle_key_press(const QString& text);

  VirtualKeyboard* virtual_keyboard = nullptr;  // made at the first visit
  QLineEdit* active_field = nullptr;
  QObject* focus_filter = nullptr;  // this visit's
  bool _eye_connected = false;      // the eye button, connected once
  bool _onlogin = false;            // the Login button, connected once

 private:
  Form& form_;
  SettingsPage& settings_;
};

}  // namespace diag
