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

// Watches both line edits of the Login page; a field that gets the focus becomes
// the active field. Never consumes an event.
class FocusFilter : public QObject {
  Q_OBJECT
 public:
  explicit FocusFilter(Form& form, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Form& form_;
};

// The logo-button action: stop command, Login page, page prepared.
void onbtnclicked(Form& form, Publisher& pub, const DevicePaths& paths);
// Prepares the Login page for one visit (fields cleared, password masked, the
// keyboard and the button handlers made once).
void validateLogin(Form& form, const DevicePaths& paths, Publisher& pub);
// Shows or hides the password and swaps the eye icon.
void toggle_password(Form& form, const QString& icons_dir);
// The Login button: checks the input against log.json; on success restarts the
// diagnostic service, prepares the Settings page and shows it.
void onlogbtnclicked(Form& form, const DevicePaths& paths, Publisher& pub);
// Makes `field` the field that receives the keyboard's input.
void set_active_field(Form& form, QLineEdit* field);
// Types one text from the keyboard into the active field.
void handle_key_press(Form& form, const QString& text);

}  // namespace diag
