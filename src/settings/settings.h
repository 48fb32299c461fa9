#pragma once
// The Settings page: its four tables (CAN port, DTC kinds, Live parameters, Home
// sensors), the save that writes them to config.json, Reload, and the start-up
// synchronisation that brings the Live table and config.json in line with the ECU.
#include "common/device_paths.h"
#include "common/json_text.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace diag {

class BusyOverlay;
struct Form;
class Publisher;

// ---- constants of the settings module ----
extern const QStringList PADDING_OPTIONS;   // "0x00", "0xAA", "0x55", "0xFF"
extern const QStringList BAUDRATE_OPTIONS;  // "125000", "250000", "500000", "1000000"
extern const QStringList CAN_TYPE;          // "CAN", "CANFD"
extern const QStringList ENGINE_TYPE;       // "Mahindra", "Maruti", "Jeep"
// show_dtc key -> row name, in row order.
extern const std::vector<std::pair<std::string, QString>> DTC_MAPPING;
extern const QString headerColor;          // header style of the four tables
extern const QString DEFAULT_SIDEBAR_QSS;  // the sidebar's standard style

// Columns of the tables (the save reads the cell widgets back from them).
inline constexpr int CAN_VALUE_COLUMN = 2;
inline constexpr int DTC_NAME_COLUMN = 1;
inline constexpr int DTC_SHOW_COLUMN = 2;
inline constexpr int LIVE_STATUS_COLUMN = 2;
inline constexpr int LIVE_TOGGLE_COLUMN = 3;
inline constexpr int HOME_SHOW_COLUMN = 3;

// A JSON value as an integer the way the availability values are read: integers
// as they are, fractions cut toward zero, a text of decimal digits as its number,
// true / false as 1 / 0. No value for anything else.
std::optional<long long> json_to_int(const Json& value);

// ---- the tables that keep no state ----
void load_can_settings(Form& form, const QString& config_path);
void load_dtc_settings(Form& form, const QString& config_path);
void load_home_settings(Form& form, const Json& config);

// The Settings page for the whole run, built with the other controllers: its
// tables, the save, Reload and the start-up synchronisation. It owns what the page
// keeps between visits (the Live table's rows the start-up left waiting, Save
// connected once) and shows the busy overlay it is given for a save and a Reload.
class SettingsPage : public QObject {
 public:
  // Qt drops its event filter on the Live table when it goes, whichever goes first.
  SettingsPage(Form& form, BusyOverlay& busy, QObject* parent = nullptr);

  // After a successful login: re-styles the sidebar, schedules the four per-login
  // loads 50 ms later, connects Save once, makes the scroll area kinetic. False
  // (nothing scheduled) when config.json cannot be read.
  bool setup_settings_page(const DevicePaths& paths, Publisher& pub);
  void load_live_settings(const Json& config);
  // The start-up's load of the Live table: the rows are taken from `config` now
  // and their widgets made when the table is first shown (at once if it shows
  // already), or earlier when Reload at login, a save or make_live_settings needs
  // them. Status updates meanwhile are kept and applied in order when the rows are
  // made.
  void defer_live_settings(const Json& config);
  // Makes the rows that defer_live_settings left waiting; nothing when none wait.
  void make_live_settings();
  void Rload_live_settings(const Json& config);
  // The i-th availability value belongs to the i-th Live row, whatever its name.
  void update_live_status(const std::vector<Json>& values);

  // The Save button. True when config.json was written, the three messages sent
  // and the saving overlay shown.
  bool save_all_settings(Publisher& pub, const DevicePaths& paths);
  // The Information page shows what these two rewrite; they reach it only through
  // the callable the wiring binds to the page, never through a page header.
  // The Reload button; `refresh_info` refills the page after a sync.
  void onReload(Publisher& pub, const DevicePaths& paths, const std::function<void()>& refresh_info);
  // Once at start-up, before the event loop runs; `fill_info` fills the page at
  // the end, whatever the files held.
  void onbootup(const DevicePaths& paths, const std::function<void()>& fill_info);

  // Save is connected at the first login of the run, and only then.
  bool _save_connected = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The Live table as the start-up found it, waiting to be made: its 64 or so
  // cell widgets cost more than the rest of the start-up's file work together,
  // and nobody sees them before the Settings page shows.
  struct PendingLiveRows {
    QStringList names;
    std::vector<std::vector<Json>> statuses;  // in arrival order
  };
  void drop_pending_rows();

  Form& form_;
  BusyOverlay& busy_;
  std::optional<PendingLiveRows> pending_live_rows_;
};

// Sets every live parameter's `show` from LIVE_PIDS (by name) and rewrites
// config.json indented by 4. False (nothing written) on any failure.
bool update_show_values(const QString& config_path, const QString& ecu_info_path);

}  // namespace diag
