// Saving the Settings page, Reload, and the start-up synchronisation.
#include "settings/settings.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "settings/config_files.h"
#include "ui/form.h"
#include "widgets/busy_overlay.h"
#include "widgets/toggle_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>

#include <exception>
#include <stdexcept>

namespace diag {
namespace {

// Searches the holder that centred_holder put into the cell. A cell without a widget and a holder
// without a W both give null, so callers test just the result.
template <typename W>
W* holder_child(QTableWidget* table, int row, int column) {
  QWidget* holder = table->cellWidget(row, column);
  return holder ? holder->findChild<W*>() : nullptr;
}

QString what_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The text may quote a file error with its path: shown as text, never markup.
void warn(QWidget* parent, const QString& title, const QString& text) {
  // Built by hand because the static QMessageBox::warning offers no way to set the text format.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Adds `key` with `value` at the end unless the object already has it.
void ensure_member(Json& config, const char* key, const Json& value) {
  if (!config.contains(key)) config[key] = value;
}

// The CAN table's four combo boxes as can_port; no value unless all four exist.
std::optional<Json> can_port_from_table(QTableWidget* table) {
  QComboBox* combos[4] = {};
  for (int r = 0; r < 4; ++r) {
    combos[r] = r < table->rowCount() ? qobject_cast<QComboBox*>(table->cellWidget(r, CAN_VALUE_COLUMN)) : nullptr;
    // One missing box, as before the table was first filled, makes the save keep the can_port that
    // the file already has.
    if (!combos[r]) return std::nullopt;
  }
  // The rows are read by position, in the order load_can_settings makes them: padding, baud rate,
  // CAN type, engine type. "0xAA" loses its prefix and "AA" is read in base 16, so 170 is stored.
  QString padding = combos[0]->currentText();
  if (padding.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) padding.remove(0, 2);
  bool ok = false;
  const long long pad = padding.toLongLong(&ok, 16);
  // The throw ends in save_all_settings, which logs it and leaves can_port untouched.
  if (!ok) throw std::runtime_error("padding '" + combos[0]->currentText().toStdString() + "' is not hexadecimal");
  const long long br = combos[1]->currentText().toLongLong(&ok, 10);
  if (!ok) throw std::runtime_error("baud rate '" + combos[1]->currentText().toStdString() + "' is not a number");
  // Built from nothing and stored as a whole: a can_port key that is not set here is gone after a
  // save.
  Json can_port = Json::object();
  can_port["padding"] = pad;
  can_port["BR"] = br;
  can_port["Can_Type"] = combos[2]->currentText().toStdString();
  can_port["Engine_type"] = combos[3]->currentText().toStdString();
  return can_port;
}

// Finds the key by the row's text, not its position. A row without a name item or check box adds
// no key, and a table without rows gives an empty object.
Json show_dtc_from_table(QTableWidget* table) {
  Json show_dtc = Json::object();
  for (int r = 0; r < table->rowCount(); ++r) {
    const QTableWidgetItem* name = table->item(r, DTC_NAME_COLUMN);
    const QCheckBox* box = holder_child<QCheckBox>(table, r, DTC_SHOW_COLUMN);
    if (!name || !box) continue;
    for (const auto& [key, row_name] : DTC_MAPPING)
      if (row_name == name->text()) show_dtc[key] = box->isChecked() ? 1 : 0;
  }
  return show_dtc;
}

// Copies `entries` and sets the `show` of entry i from the widget of row i; a row
// past the end of the copy adds an entry of its own. Returns the number set to 1.
template <typename W, typename On>
int apply_rows(Json& entries, QTableWidget* table, int column, On is_on) {
  int count = 0;
  for (int r = 0; r < table->rowCount(); ++r) {
    const auto at = static_cast<size_t>(r);
    if (at >= entries.size()) entries.push_back(Json::object());
    if (W* w = holder_child<W>(table, r, column)) {
      const bool on = is_on(w);
      entries.at(at)["show"] = on ? 1 : 0;
      if (on) ++count;
    }
  }
  return count;
}

// Drops the names and keeps the order of live_pids, because update_live_status assigns the values
// by position.
std::vector<Json> pid_values(const Json& ecu_info) {
  std::vector<Json> values;
  for (auto& [name, value] : live_pids(ecu_info)) values.push_back(value);
  return values;
}

}  // namespace

// Collects the four tables into one Json in memory and writes it at the end, so a return before
// the write leaves the file as it was. Each table has its own try block: a part that throws is
// logged and keeps its old content while the others are still saved.
bool SettingsPage::save_all_settings(Publisher& pub, const DevicePaths& paths) {
  Form& form = form_;
  make_live_settings();  // the save reads the Live switches
  const QString& path = paths.config_json;
  Json config = Json::object();
  // A missing file is started from an empty object. One that exists but cannot be read stops the
  // save, so it is not overwritten with a config that lacks its other content.
  if (QFile::exists(path)) {
    QString error;
    auto read = read_json_object(path, &error);
    if (!read) {
      log_line(QStringLiteral("[ERROR] Settings not saved: %1").arg(error));
      return false;
    }
    config = std::move(*read);
  }

  // The blocks below use config.at(), which throws on a missing key; these defaults let a new file
  // pass.
  ensure_member(config, "can_port", Json::object());
  ensure_member(config, "show_dtc", Json::object());
  ensure_member(config, "live_page", Json{{"sensors", Json::array()}});
  ensure_member(config, "home_page", Json{{"sensors", Json::array()}});

  try {
    // Must come before the Home block, which picks its sensor list by the engine type stored here.
    if (auto can_port = can_port_from_table(form.tblCan)) config["can_port"] = std::move(*can_port);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[ERROR] Saving CAN settings failed: %1").arg(what_text(e)));
  }

  try {
    config["show_dtc"] = show_dtc_from_table(form.tblDtc);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[ERROR] Saving DTC settings failed: %1").arg(what_text(e)));
  }

  try {
    // Works on a copy, which goes into `config` after the minimum has been checked.
    Json entries = live_sensor_entries(config);
    const int on = apply_rows<ToggleButton>(entries, form.tblLive, LIVE_TOGGLE_COLUMN,
                                            [](ToggleButton* t) { return t->_checked; });
    if (on < 1) {
      warn(form.stackedWidget, QStringLiteral("Error In Live Page Settings"),
           QStringLiteral("At least 1 parameter must be ON.\nCurrently ON: %1").arg(on));
      return false;
    }
    Json& live_page = config.at("live_page");
    // The count is taken before the move, since `entries` no longer holds the list afterwards.
    live_page["sensor_count"] = entries.size();
    live_page["sensors"] = std::move(entries);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[ERROR] Saving Live settings failed: %1").arg(what_text(e)));
  }

  try {
    Json entries = engine_sensor_entries(config);  // the make just selected
    const int ticked =
        apply_rows<QCheckBox>(entries, form.tblHome, HOME_SHOW_COLUMN, [](QCheckBox* b) { return b->isChecked(); });
    // With 3 boxes ticked the whole save ends here, and the CAN, DTC and Live changes already made
    // in `config` are dropped with it.
    if (ticked < 4) {
      warn(form.stackedWidget->window(), QStringLiteral("Error in HomePage Setting"),
           QStringLiteral("At least 4 Sensors must be checked.\nCurrently Checked: %1").arg(ticked));
      return false;
    }
    Json& home_page = config.at("home_page");
    home_page["sensor_count"] = entries.size();
    home_page["sensors"] = std::move(entries);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[ERROR] Saving Home settings failed: %1").arg(what_text(e)));
  }

  // The service is told only once the new file is complete on disk. A failed
  // write keeps the old file, sends nothing and says so instead of "Saving".
  QString error;
  if (!write_file_atomic(path, to_file(config, 2), &error)) {
    log_line(QStringLiteral("[ERROR] Failed to write config.json: %1").arg(error));
    warn(form.stackedWidget, QStringLiteral("Error"),
         QStringLiteral("The settings could not be saved.\n%1").arg(error));
    return false;
  }

  // Sent in this order. The parentheses matter in the last one: they make eight elements of value
  // 1, where braces would make the two elements 8 and 1.
  const std::string notices[] = {msg::settings_saved_notice(), msg::bare_output_states(),
                                 msg::output_states(std::vector<int>(8, 1))};
  for (const std::string& payload : notices) {
    // The first failed send ends the loop. The file stays written and messages already sent are
    // not taken back, yet the result is false.
    if (!msg::send_app(pub, payload)) {
      log_line(QStringLiteral("[ERROR] Failed to write config.json: the diagnostic service could not be told (%1)")
                   .arg(QString::fromStdString(payload)));
      warn(form.stackedWidget, QStringLiteral("Error"),
           QStringLiteral("The settings were written, but the diagnostic service could not be told."));
      return false;
    }
  }

  // Reached after every step succeeded, so the overlay never covers an error box.
  busy_.S_show_loading(form.page_6, QStringLiteral("Saving Settings…"), 90000);
  log_line("[✅] All settings saved successfully.");
  return true;
}

void SettingsPage::onReload(Publisher& pub, const DevicePaths& paths, const std::function<void()>& refresh_info) {
  (void)pub;
  busy_.S_show_loading(form_.page_6, QStringLiteral("Reloading ..."), 5000);
  log_line("Reload Called");

  QString error;
  const auto ecu_info = read_json_object(paths.ecu_info_json, &error);
  if (!ecu_info) {
    log_line(QStringLiteral("[SettingsPage] ❌ Reload: %1").arg(error));
    return;
  }
  const std::vector<Json> values = pid_values(*ecu_info);
  // The table is updated before config.json is touched, so it shows the new availability even when
  // the sync below fails.
  update_live_status(values);
  log_line(QStringLiteral("LIVE_PIDS values: %1").arg(QString::fromStdString(to_wire(Json(values)))));

  // The refresh follows the sync because the page shows what the sync has just written.
  if (!update_show_values(paths.config_json, paths.ecu_info_json)) return;
  if (refresh_info) refresh_info();
}

void SettingsPage::onbootup(const DevicePaths& paths, const std::function<void()>& fill_info) {
  // Start-up works with whatever it finds: a missing or broken file costs only the
  // part that needs it, is logged once and is never rewritten here.
  QString error;
  const auto config = read_json_object(paths.config_json, &error);
  if (config)
    defer_live_settings(*config);
  else
    log_line(
        QStringLiteral("[SettingsPage] ⚠️ Start-up without config.json (%1): the Live settings table stays empty.")
            .arg(error));

  // Runs after the rows were deferred, so these values are kept with the waiting rows and applied
  // when those are made.
  const auto ecu_info = read_json_object(paths.ecu_info_json, &error);
  if (ecu_info)
    update_live_status(pid_values(*ecu_info));
  else
    log_line(QStringLiteral("[SettingsPage] ⚠️ Start-up without ecu_info.json (%1): every live parameter stays NA.")
                 .arg(error));

  // With either file unreadable the sync would fail as well and log the same cause a second time.
  if (config && ecu_info) update_show_values(paths.config_json, paths.ecu_info_json);

  // An empty std::function throws when called, hence the test.
  if (fill_info) fill_info();
}

// The callback edits the parsed config and its result decides whether the file is written.
// `reason` holds a failure found inside the callback, `error` one from reading or writing
// config.json.
bool update_show_values(const QString& config_path, const QString& ecu_info_path) {
  QString reason;
  QString error;
  const bool written = modify_json_file(
      config_path, 4,
      [&](Json& config) {
        const auto ecu_info = read_json_object(ecu_info_path, &reason);
        if (!ecu_info) return false;
        const Json pids = object_member(*ecu_info, "LIVE_PIDS");
        auto lp = config.find("live_page");
        // A config without a Live sensor list has nothing to sync and counts as success.
        if (lp == config.end() || !lp->is_object()) return true;
        auto sensors = lp->find("sensors");
        if (sensors == lp->end() || !sensors->is_array()) return true;
        for (Json& entry : *sensors) {
          if (!entry.is_object()) continue;
          // A sensor that LIVE_PIDS does not name gets 0. With LIVE_PIDS {"A": 1} and the sensors
          // A and B, A gets 1 and B gets 0.
          long long show = 0;
          const auto name = text_field(entry, "name");
          if (name && pids.contains(*name)) {
            // One value that is no integer gives up the whole update, so the file never holds a
            // mix of new and old values.
            const auto v = json_to_int(pids.at(*name));
            if (!v) {
              reason = QStringLiteral("LIVE_PIDS value of %1 is not an integer: %2")
                           .arg(QString::fromStdString(*name), QString::fromStdString(to_wire(pids.at(*name))));
              return false;
            }
            show = *v;
          }
          entry["show"] = show;
        }
        return true;
      },
      &error);
  if (!written) {
    // `reason` is the more exact text when the callback gave up, so it goes first.
    log_line(QStringLiteral("[SettingsPage] ❌ 'show' values not updated: %1").arg(reason.isEmpty() ? error : reason));
    return false;
  }
  log_line("✅ Updated 'show' values saved.");
  return true;
}

}  // namespace diag
