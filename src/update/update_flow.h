#pragma once
// The software-update conversation with the update service: check, offer, download
// with progress, install or discard, and every message box on the way.
#include "bus/bus_message.h"
#include "common/json_text.h"
#include "update/dialog_guard.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

class QDialog;
class QProgressBar;
class QTimer;
class QWidget;

namespace diag {

struct Form;
class BusyOverlay;
class Publisher;

// The software-update conversation of one window: its timers, its progress
// dialog and its one box at a time. The window owns it. wire_pages connects the
// router's check_update_tapped ("Check Update", btnChkupdate) to CheckForUpdate
// and its update_message (the bridge's ota_received) to on_ota_message.
class UpdateFlow : public QObject {
  Q_OBJECT
 public:
  // Owned by `window`, the parent of every dialog; the busy overlay lies on the
  // Information page (page_5 of `form`).
  UpdateFlow(QWidget* window, Form& form, Publisher& pub, BusyOverlay& busy);
  ~UpdateFlow() override;

  // Starts a check: update check command, busy overlay, check timeout.
  void CheckForUpdate();
  // One decoded reply of the update service.
  void on_ota_message(const BusMessage& message);
  void on_ota_message(const Json& reply);

  // Decides and shows the outcome of a successful version reply. The versions and
  // the changelog are the reply's values as sent (null when absent).
  void handle_version_comparison(const Json& current, const Json& new_version, const Json& changelog);

  void show_progress_dialog();
  void update_progress(int percent);
  void close_progress_dialog();
  void _start_progress_timer();
  void _stop_progress_timer();
  void _on_progress_timeout();
  void _on_ota_check_timeout();
  void _show_install_or_cancel_dialog();
  // A critical box with "\n\nError code: {code}" appended to `text`; skipped (and
  // logged) while another box of the flow is open.
  void show_error_dialog(const QString& title, const QString& text, int code);

  DialogGuard guard;  // at most one box of the flow at a time
  // Children of the flow, made for each wait and dropped when it ends.
  QTimer* _ota_check_timer = nullptr;    // pending from a check until the first version reply
  QPointer<QDialog> _progress_dialog;    // the download progress dialog while it is open
  QPointer<QProgressBar> _progress_bar;  // its bar
  QTimer* _progress_timer = nullptr;     // the download stall timeout
  int check_timeout_ms = 10000;
  int stall_timeout_ms = 60000;
  int install_timeout_ms = 60000;

  // One message box of the flow.
  struct Box {
    QString title;
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::Ok;
  };

 private:
  QPointer<QWidget> window_;
  Form& form_;
  Publisher& pub_;
  BusyOverlay& busy_;

  void hide_overlay();
  void show_overlay(const QString& message, int timeout_ms);
  void publish_fota(const std::string& payload);
  // Shows a box of the flow through the guard; while another box is open it is
  // skipped (never queued). Returns the button, or no value when skipped.
  std::optional<int> show_box(const Box& spec);
  void offer_update(const Json& current, const Json& new_version, const Json& changelog, const QString& action);
  void on_version_reply(const Json& reply);
  void on_download_progress(const Json& reply);
  void on_install_reply(const Json& reply);
  void on_discard_reply(const Json& reply);
};

// ---- pieces of the flow that stand on their own ----
// -1, 0 or 1 for a lower, equal or higher `a`. Versions are dot-separated decimal
// whole numbers compared piece by piece (1.02 == 1.2, 1.2 < 1.2.0). No value when
// a piece is not a number; `error` then says why.
std::optional<int> compare_versions(const std::string& a, const std::string& b, QString* error = nullptr);
// The "What's New:" text of the update offer for a reply's "chang".
QString changelog_text(const Json& chang);
// A reply value that counts as missing: absent (null), "", 0, false, [] or {}.
bool is_missing_value(const Json& value);
// dw_per / total_dw as a whole percentage, halves to the even neighbour.
int progress_percent(double done, double total);

}  // namespace diag
