/*
 * Takes an update from the check through the download to install or discard. CheckForUpdate
 * publishes a command and shows an overlay; replies come in through on_ota_message, which picks
 * the handler for their command, and the user's answers in the boxes publish the next command. Two
 * single-shot timers stand in for replies that do not come: one for the check, one restarted as
 * download progress arrives. The message boxes share one guard and run their own event loops, so
 * replies and timeouts can arrive while one is open.
 */
#include "update/update_flow.h"

#include "bus/messages.h"
#include "common/log.h"
#include "ui/form.h"
#include "widgets/busy_overlay.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cfenv>
#include <cmath>
#include <limits>

namespace diag {
namespace {

const QString CHECKING_MESSAGE = QStringLiteral("Checking for updates...");
const QString INSTALLING_MESSAGE =
    QStringLiteral("Installing update\nPlease do not turn off the device.\nDevice may restart in some time.");
const QString NO_CHANGELOG = QStringLiteral("No changelog available.");

// A timer that may be the one whose timeout is being delivered right now.
void drop_timer(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  // Deletion waits for the event loop: a plain delete inside the timeout would destroy the sender
  // while it is still emitting.
  timer->deleteLater();
  timer = nullptr;
}

// A child of the flow. Precise: the check and stall timeouts are what the user
// waits for, and a coarse timer may be 5 % off.
QTimer* single_shot(int ms, UpdateFlow* flow, void (UpdateFlow::*slot)()) {
  auto* t = new QTimer(flow);
  t->setSingleShot(true);
  t->setTimerType(Qt::PreciseTimer);
  t->setInterval(ms);
  QObject::connect(t, &QTimer::timeout, flow, slot);
  t->start();
  return t;
}

using Box = UpdateFlow::Box;

Box info_box(const QString& title, const QString& text) { return {title, QMessageBox::Information, text}; }
Box critical_box(const QString& title, const QString& text) { return {title, QMessageBox::Critical, text}; }

QString already_latest_text(const Json& current) {
  return QStringLiteral("Your device is already on the latest version.\n\nCurrent Version: %1")
      .arg(display_text(current));
}

// One piece of a version: decimal digits only (no sign, no blanks, no suffix).
bool is_number_piece(const std::string& piece) {
  if (piece.empty()) return false;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Compares two digit strings as whole numbers of any length.
int compare_pieces(std::string a, std::string b) {
  auto strip = [](std::string& s) {
    // Leading zeros carry no value, and all zeros become an empty string: "007" turns into "7",
    // while "0" and "000" compare equal.
    const auto first = s.find_first_not_of('0');
    s = first == std::string::npos ? std::string() : s.substr(first);
  };
  strip(a);
  strip(b);
  // Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length,
  // text order is number order. Nothing is converted to an integer type, so long pieces cannot
  // overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits at the dots and rejects the whole version at the first bad piece: "1.10.2" gives 1, 10
// and 2, while "1.2b" gives no value and, when error is not null, a message naming "2b".
std::optional<std::vector<std::string>> split_version(const std::string& v, QString* error) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t dot = v.find('.', start);
    const std::string piece = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!is_number_piece(piece)) {
      if (error) {
        *error = QStringLiteral("'%1' in version '%2' is not a whole number")
                     .arg(QString::fromStdString(piece), QString::fromStdString(v));
      }
      return std::nullopt;
    }
    pieces.push_back(piece);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return pieces;
}

}  // namespace

// Blocks in the box until the user answers. Only Yes starts the download; No, a closed box and a
// box skipped because another is open all count as a cancel.
void UpdateFlow::offer_update(const Json& current, const Json& new_version, const Json& changelog,
                              const QString& action) {
  // A reply that names no installed version still gets the offer; the row then
  // says that the version is not known, as the Information page does.
  const QString current_text = is_missing_value(current) ? QStringLiteral("N/A") : display_text(current);
  // All four values go into one arg call, so a percent sign followed by a digit in the changelog
  // stays as it is rather than being taken for a marker.
  const QString text =
      QStringLiteral("Current Version : %1\nNew Version     : %2\n\nWhat's New:\n%3\n\nDo you want to %4?")
          .arg(current_text, display_text(new_version), changelog_text(changelog), action);
  const auto answer = show_box({QStringLiteral("Update Available"), QMessageBox::Question, text,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
  if (answer && *answer == QMessageBox::Yes) {
    log_line(QStringLiteral("[OTA] User confirmed %1.").arg(action));
    // A failed publish is only logged; the dialog and the stall timer start all the same, so the
    // user is asked about a retry when no progress arrives.
    publish_fota(msg::download_command());
    show_progress_dialog();
    _start_progress_timer();
  } else {
    log_line(QStringLiteral("[OTA] User cancelled %1.").arg(action));
  }
}

void UpdateFlow::on_version_reply(const Json& reply) {
  const int status = msg::ota_status(reply);
  const Json current = reply.value("cur_ver", Json());
  const Json new_version = reply.value("new_ver", Json());
  const Json changelog = reply.value("chang", Json());

  if (_ota_check_timer) {
    drop_timer(_ota_check_timer);
    log_line("[OTA] Timer cancelled — backend responded.");
  }
  if (status == msg::ECODE_SUCCESS) {
    log_line("[OTA] File download success");
    // Hidden before the guard check, so that a dropped reply does not leave the page covered.
    hide_overlay();
    if (guard._dialog_active) {
      log_line("[OTA] Dialog already active — dropping the version reply.");
      return;
    }
    handle_version_comparison(current, new_version, changelog);
  } else if (status == msg::ECODE_DOWNLOAD_FAIL || status == msg::ECODE_CHECK_INTERNET_CON) {
    hide_overlay();
    show_box(
        critical_box(QStringLiteral("Update Failed"),
                     QStringLiteral("Unable to reach server, please check your internet connection and try again.")));
  } else if (status == msg::ECODE_CONTACT_MANUFAC) {
    hide_overlay();
    show_box(critical_box(
        QStringLiteral("Update Failed"),
        QStringLiteral("Unable to reach server, Please contact the manufacturer. error code: %1").arg(status)));
  }
  // Any other status: the checking overlay stays until its own timeout.
}

// Sorts a download reply into finished, in progress or failed. Equal amounts with a success status
// mean finished: 2048 of 2048 leads to the install question, while 1024 of 2048 moves the bar to
// 50.
void UpdateFlow::on_download_progress(const Json& reply) {
  const int status = msg::ota_status(reply);
  const Json done = reply.value("dw_per", Json(0));
  const Json total = reply.value("total_dw", Json(0));

  if (status == msg::ECODE_SUCCESS && done == total) {
    log_line("[OTA] Download complete");
    // The install question runs its own event loop, in which a stall timer left running could
    // still fire.
    _stop_progress_timer();
    close_progress_dialog();
    hide_overlay();
    _show_install_or_cancel_dialog();
    return;
  }
  if (status == msg::ECODE_SUCCESS) {
    // Keeps a zero total out of the division below. Replies ignored here and in the next two
    // checks do not restart the stall timer, so a download that sends nothing better still times
    // out.
    const bool total_usable = !total.is_null() && !(total.is_number() && total.get<double>() == 0.0);
    if (done.is_null() || !total_usable) return;
    if (!done.is_number() || !total.is_number()) {
      log_line("[OTA] ⚠️ Download progress with amounts that are not numbers — ignored.");
      return;
    }
    const double ratio = done.get<double>() / total.get<double>() * 100.0;
    if (!std::isfinite(ratio) || std::fabs(ratio) > 1e9) {
      log_line("[OTA] ⚠️ Download progress that cannot be shown as a percentage — ignored.");
      return;
    }
    const int percent = progress_percent(done.get<double>(), total.get<double>());
    log_line(QStringLiteral("[OTA] Download progress: %1/%2 = %3%")
                 .arg(display_text(done), display_text(total))
                 .arg(percent));
    // Only an open dialog gets its deadline renewed; late progress after a stall must not start
    // the timer again.
    if (_progress_dialog) {
      update_progress(percent);
      _start_progress_timer();
    } else {
      log_line("[OTA] Progress received but dialog not open — ignoring.");
    }
    return;
  }

  _stop_progress_timer();
  close_progress_dialog();
  hide_overlay();
  switch (status) {
    case msg::ECODE_DOWNLOAD_FAIL:
      log_line("[OTA] Download failed due to download error.");
      show_error_dialog(QStringLiteral("Download Failed"),
                        QStringLiteral("An error occurred while downloading the update.\nPlease check your internet "
                                       "connection and try again."),
                        status);
      break;
    case msg::ECODE_CHECK_INTERNET_CON:
      log_line("[OTA] Download failed due to no internet connection.");
      show_error_dialog(QStringLiteral("No Internet Connection"),
                        QStringLiteral("Could not connect to the update server.\nPlease check your internet "
                                       "connection and try again."),
                        status);
      break;
    case msg::ECODE_CONTACT_MANUFAC:
      log_line("[OTA] Download failed due to manufacturer server error.");
      show_error_dialog(QStringLiteral("Server Error"),
                        QStringLiteral("The update server is currently unavailable.\nPlease contact the manufacturer. "
                                       "error code: %1")
                            .arg(status),
                        status);
      break;
    default:
      log_line(QStringLiteral("[OTA] Download failed with error code: %1").arg(status));
      show_box(critical_box(QStringLiteral("Update Failed"), QStringLiteral("Error while downloading update.")));
      break;
  }
}

void UpdateFlow::on_install_reply(const Json& reply) {
  const int status = msg::ota_status(reply);
  if (status == msg::ECODE_SUCCESS) {
    // The installing overlay stays until its own timeout: the device may restart.
    log_line("[OTA] Install started");
    _stop_progress_timer();
    close_progress_dialog();
    return;
  }
  log_line(QStringLiteral("[OTA] Install failed with error code: %1").arg(status));
  hide_overlay();
  show_box(critical_box(QStringLiteral("Installation Failed"),
                        QStringLiteral("An error occurred during installation.\nPlease try again.")));
}

void UpdateFlow::on_discard_reply(const Json& reply) {
  const int status = msg::ota_status(reply);
  if (status == msg::ECODE_SUCCESS) {
    log_line("[OTA] Install cancelled successfully.");
    hide_overlay();
    return;
  }
  log_line(QStringLiteral("[OTA] Failed to cancel installation, error code: %1").arg(status));
  show_box(critical_box(QStringLiteral("Cancellation Failed"),
                        QStringLiteral("An error occurred while cancelling the installation.\nPlease try again.")));
}

// The "Check Update" button reaches CheckForUpdate through the router's
// check_update_tapped, which wire_pages connects; connecting it here as well
// would send two checks a tap.
UpdateFlow::UpdateFlow(QWidget* window, Form& form, Publisher& pub, BusyOverlay& busy)
    : QObject(window), window_(window), form_(form), pub_(pub), busy_(busy) {}

// The dialog's parent is the window, not the flow, so it could outlive the flow. The pointer
// clears itself when the window has already deleted the dialog, which rules out a double delete.
UpdateFlow::~UpdateFlow() {
  if (_progress_dialog) delete _progress_dialog.data();
}

void UpdateFlow::hide_overlay() { busy_.S_hide_loading(form_.page_5); }

void UpdateFlow::show_overlay(const QString& message, int timeout_ms) {
  busy_.S_show_loading(form_.page_5, message, timeout_ms);
}

// Callers get no result and carry on either way; for a check or a download, the missing reply then
// ends in the timeout handling.
void UpdateFlow::publish_fota(const std::string& payload) {
  if (!msg::send_fota(pub_, payload)) {
    log_line(QStringLiteral("[OTA] ⚠️ Could not publish %1").arg(QString::fromStdString(payload)));
  }
}

// Blocks until the box is answered and returns the button pressed as an int, to be compared with
// QMessageBox::Yes and the like. No value means that the box was not shown.
std::optional<int> UpdateFlow::show_box(const Box& spec) {
  if (guard._dialog_active) {
    log_line(QStringLiteral("[OTA] Dialog already active — skipping %1 dialog.").arg(spec.title));
    return std::nullopt;
  }
  QMessageBox box(spec.icon, spec.title, spec.text, spec.buttons, window_.data());
  // Versions and the changelog come from the update service: text, never markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(spec.default_button);
  return guard._safe_show_dialog(box);
}

// Returns without waiting: the answer comes later through on_version_reply, or
// _on_ota_check_timeout runs instead. The overlay and the timer get the same length, so they end
// together.
void UpdateFlow::CheckForUpdate() {
  publish_fota(msg::update_check_command());
  show_overlay(CHECKING_MESSAGE, check_timeout_ms);
  // A second tap while a check is pending starts the wait afresh.
  drop_timer(_ota_check_timer);
  _ota_check_timer = single_shot(check_timeout_ms, this, &UpdateFlow::_on_ota_check_timeout);
}

void UpdateFlow::_on_ota_check_timeout() {
  drop_timer(_ota_check_timer);
  log_line("[OTA] Timeout — no response from backend.");
  hide_overlay();
  if (guard._dialog_active) {
    log_line("[OTA] Dialog already open, skipping timeout dialog.");
    return;
  }
  show_box(
      {QStringLiteral("No Internet Connection"), QMessageBox::Warning,
       QStringLiteral("Could not reach the update server.\n\nPlease check your internet connection and try again.")});
}

void UpdateFlow::on_ota_message(const BusMessage& message) {
  if (!message.is_json()) {
    log_line("[OTA] ⚠️ Ignoring a reply that is not JSON.");
    return;
  }
  on_ota_message(message.json());
}

void UpdateFlow::on_ota_message(const Json& reply) {
  if (!reply.is_object()) return;
  const auto cmd = msg::ota_cmd(reply);
  if (!cmd) return;
  switch (*cmd) {
    // A handler that opens a box returns only when the box is answered, so this method may be
    // entered again meanwhile from the box's event loop.
    case msg::OTA_VERSION: on_version_reply(reply); break;
    case msg::OTA_DOWNLOAD: on_download_progress(reply); break;
    case msg::OTA_INSTALL: on_install_reply(reply); break;
    case msg::OTA_DISCARD: on_discard_reply(reply); break;
    default: break;
  }
}

// Looks at what is missing first: with neither version the server counts as unreachable, without a
// new one the device counts as up to date, and without a current one the new version is offered as
// an upgrade. Only when both are present are they compared.
void UpdateFlow::handle_version_comparison(const Json& current, const Json& new_version, const Json& changelog) {
  log_line(QStringLiteral("[OTA] Current version: %1").arg(display_text(current)));
  log_line(QStringLiteral("[OTA] New version: %1").arg(display_text(new_version)));
  const bool no_current = is_missing_value(current);
  const bool no_new = is_missing_value(new_version);
  if (no_current && no_new) {
    log_line("[OTA] Both versions are empty");
    show_box(
        info_box(QStringLiteral("Update information"),
                 QStringLiteral("Unable to reach server.\n\nPlease check your internet connection and try again.")));
    return;
  }
  if (no_new) {
    log_line("[OTA] new_version is empty");
    show_box(info_box(QStringLiteral("Update information"), already_latest_text(current)));
    return;
  }
  if (no_current) {
    offer_update(current, new_version, changelog, QStringLiteral("upgrade"));
    return;
  }

  // Stays 0 when the versions cannot be compared, which leads to the same "Up to Date" box as
  // equal versions.
  int order = 0;  // of the new version against the current one
  if (!current.is_string() || !new_version.is_string()) {
    log_line(QStringLiteral("[OTA] Version parse error: a version is %1, not a text")
                 .arg(QString::fromUtf8(current.is_string() ? new_version.type_name() : current.type_name())));
  } else {
    QString error;
    // The new version goes first, so a positive result is an upgrade: 1.10.0 against 1.9.3 gives
    // 1, and 1.2.0 against 1.3 gives -1, a downgrade.
    const auto c = compare_versions(new_version.get<std::string>(), current.get<std::string>(), &error);
    if (c) {
      order = *c;
    } else {
      log_line(QStringLiteral("[OTA] Version parse error: %1").arg(error));
    }
  }
  if (order == 0) {
    show_box(info_box(QStringLiteral("Up to Date"), already_latest_text(current)));
    return;
  }
  offer_update(current, new_version, changelog, order > 0 ? QStringLiteral("upgrade") : QStringLiteral("downgrade"));
}

void UpdateFlow::show_progress_dialog() {
  close_progress_dialog();
  auto* dialog = new QDialog(window_.data(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Downloading Update"));
  dialog->setFixedSize(400, 120);
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* label = new QLabel(QStringLiteral("Downloading update, please wait..."), dialog);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  auto* bar = new QProgressBar(dialog);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(true);
  layout->addWidget(bar);
  if (window_) {
    const QRect g = window_->geometry();
    // Rounds down for negative values too, where plain division rounds towards zero: a window 301
    // wide gives -99, and so -50 rather than -49.
    auto half_down = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    dialog->move(g.x() + half_down(g.width() - 400), g.y() + half_down(g.height() - 120));
  }
  _progress_dialog = dialog;
  _progress_bar = bar;
  dialog->show();  // modal, but the caller goes on
}

void UpdateFlow::update_progress(int percent) {
  if (!_progress_dialog || !_progress_bar) return;
  _progress_bar->setValue(percent);
}

void UpdateFlow::close_progress_dialog() {
  // The members are cleared before the close, so nothing reached from it can find a dialog about
  // to be deleted. With no dialog open, the call does nothing.
  QDialog* dialog = _progress_dialog.data();
  _progress_dialog = nullptr;
  _progress_bar = nullptr;
  if (dialog) dialog->close();  // deletes itself on close
}

void UpdateFlow::_start_progress_timer() {
  // Starting also means restarting: the old timer is dropped first, so there is one deadline, a
  // full stall_timeout_ms after the latest start.
  _stop_progress_timer();
  _progress_timer = single_shot(stall_timeout_ms, this, &UpdateFlow::_on_progress_timeout);
}

void UpdateFlow::_stop_progress_timer() { drop_timer(_progress_timer); }

void UpdateFlow::_on_progress_timeout() {
  drop_timer(_progress_timer);
  log_line("[OTA] Progress timeout — no percentage update received.");
  close_progress_dialog();
  if (guard._dialog_active) {
    log_line("[OTA] Dialog already open, skipping timeout dialog.");
    return;
  }
  const auto answer = show_box({QStringLiteral("Download Stalled"), QMessageBox::Warning,
                                QStringLiteral("No response received from the server.\n\nWould you like to retry the "
                                               "download?"),
                                QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry});
  if (answer && *answer == QMessageBox::Retry) {
    log_line("[OTA] User chose Retry — resending download request.");
    publish_fota(msg::download_command());
    show_progress_dialog();
    _start_progress_timer();
  } else {
    log_line("[OTA] User cancelled download.");
  }
}

void UpdateFlow::_show_install_or_cancel_dialog() {
  // Returning here keeps a skipped question from counting as a refusal: an empty result further
  // down would take the Cancel branch and publish the discard command.
  if (guard._dialog_active) {
    log_line("[OTA] Dialog already active — skipping install dialog.");
    return;
  }
  QMessageBox box(QMessageBox::Question, QStringLiteral("Update Ready"),
                  QStringLiteral("The update has been downloaded successfully.\n\nDo you want to install it now?"),
                  QMessageBox::NoButton, window_.data());
  box.setTextFormat(Qt::PlainText);
  QPushButton* install = box.addButton(QStringLiteral("Install"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(install);
  const auto shown = guard._safe_show_dialog(box);
  // With buttons added by hand, the value from exec does not tell which one was pressed, so the
  // clicked button itself is compared.
  if (shown && box.clickedButton() == install) {
    log_line("[OTA] User chose Install — sending apply_changes.");
    publish_fota(msg::install_command());
    show_overlay(INSTALLING_MESSAGE, install_timeout_ms);
  } else {
    log_line("[OTA] User chose Cancel — sending reject_changes.");
    publish_fota(msg::discard_command());
    hide_overlay();
  }
}

void UpdateFlow::show_error_dialog(const QString& title, const QString& text, int code) {
  // The code is filled in after the text, so the text must hold no markers of its own; a caller
  // with a %1 fills it first, as the "Server Error" case does.
  show_box(critical_box(title, QStringLiteral("%1\n\nError code: %2").arg(text).arg(code)));
}

// Returns -1, 0 or 1 for a below, equal to or above b, or no value when either cannot be parsed.
// The first differing piece decides: 1.10 is above 1.9, and 01.2 equals 1.2. As a is parsed first,
// error describes a when both are bad.
std::optional<int> compare_versions(const std::string& a, const std::string& b, QString* error) {
  const auto pa = split_version(a, error);
  if (!pa) return std::nullopt;
  const auto pb = split_version(b, error);
  if (!pb) return std::nullopt;
  const size_t n = std::min(pa->size(), pb->size());
  for (size_t i = 0; i < n; ++i) {
    const int c = compare_pieces((*pa)[i], (*pb)[i]);
    if (c != 0) return c;
  }
  // The shorter list is the lower one: 1.2 < 1.2.0.
  if (pa->size() == pb->size()) return 0;
  return pa->size() < pb->size() ? -1 : 1;
}

// An array becomes numbered lines: "Fix" and "Speed" give "  1. Fix" and "  2. Speed".
QString changelog_text(const Json& chang) {
  if (chang.is_array()) {
    QStringList lines;
    int n = 0;
    // The item is filled in last, so markers inside its text are not replaced.
    for (const Json& item : chang) lines << QStringLiteral("  %1. %2").arg(++n).arg(display_text(item));
    return lines.join(QLatin1Char('\n'));
  }
  if (is_missing_value(chang)) return NO_CHANGELOG;
  // A text as it stands; a number, true or an object in its display form.
  return display_text(chang);
}

// Counts null, an empty text, 0, false and empty containers as missing. The text "0" is not empty,
// so it counts as present.
bool is_missing_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0.0;
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

// Gives the whole percentage, with ties going to the even number: 1 of 8 is 12.5 and gives 12, 3
// of 8 is 37.5 and gives 38.
int progress_percent(double done, double total) {
  // nearbyint rounds in the current mode, which is to-nearest-even by default.
  const int old_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double p = std::nearbyint(done / total * 100.0);
  // The rounding mode applies to the whole thread, so it is put back before other code computes
  // with it.
  std::fesetround(old_mode);
  if (!std::isfinite(p)) return 0;
  // Converting a double outside the range of int is undefined, so both ends are clamped before the
  // cast.
  if (p > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (p < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(p);
}

}  // namespace diag
