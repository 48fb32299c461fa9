// The four tables of the Settings page. Every choice lives in a cell widget (combo
// box, check box, toggle) until the save reads it back; nothing is written here.
#include "bus/messages.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "ui/form.h"
#include "widgets/toggle_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QScrollerProperties>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <exception>

namespace diag {

// option_combo looks for an exact match, so the digits must be written the way padding_text writes
// them: upper case after a lower-case "0x". The first entry is the fallback for an unknown value.
const QStringList PADDING_OPTIONS = {QStringLiteral("0x00"), QStringLiteral("0xAA"), QStringLiteral("0x55"),
                                     QStringLiteral("0xFF")};
// Must contain the default that baud_text returns for a config without BR.
const QStringList BAUDRATE_OPTIONS = {QStringLiteral("125000"), QStringLiteral("250000"), QStringLiteral("500000"),
                                      QStringLiteral("1000000")};
const QStringList CAN_TYPE = {QStringLiteral("CAN"), QStringLiteral("CANFD")};
// The save stores the chosen text itself as Engine_type, so a changed spelling no longer matches
// configs saved before.
const QStringList ENGINE_TYPE = {QStringLiteral("Mahindra"), QStringLiteral("Maruti"), QStringLiteral("Jeep")};
// The row names must differ from each other: the save finds the key by the name, and two equal
// names would make one row set both keys.
const std::vector<std::pair<std::string, QString>> DTC_MAPPING = {
    {"STRDTC", QStringLiteral("Stored DTC")},
    {"PNDDTC", QStringLiteral("Pending DTC")},
    {"PRMDTC", QStringLiteral("Permanent DTC")},
};

// Set on the whole table, but the selector limits it to the header sections, so the cells keep
// their own look.
const QString headerColor = QStringLiteral(R"(QHeaderView::section {
    background-color: rgba(0, 51, 102, 0.9);
    color: white;
    font-weight: bold;
    border: 1px solid rgba(0, 51, 102, 1);
    border-radius: 4px;
    padding: 4px;
})");

// The item rule has light top and left edges and dark bottom and right ones, which looks raised;
// the selected rule turns this round to look pressed. It stands after the hover rule because the
// later of two equally specific rules wins, so a selected item keeps its colour under the mouse.
const QString DEFAULT_SIDEBAR_QSS = QStringLiteral(R"(QListWidget {
    background-color: #EDEDED;
    border: 2px solid #B0B6B6;
    border-radius: 6px;
    padding: 6px;
    outline: 0;
}

QListWidget::item {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #FFFFFF, stop:0.4 #E8ECEC, stop:1 #C7CDCD);
    border-top: 2px solid #FFFFFF;
    border-left: 2px solid #FFFFFF;
    border-bottom: 2px solid #7A8181;
    border-right: 2px solid #7A8181;
    color: #202020;
    padding: 10px 12px;
    margin: 4px;
    border-radius: 4px;
    font: bold 13px;
}

QListWidget::item:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #F9FCFC, stop:0.4 #EEF2F2, stop:1 #D0D7D7);
    border-top: 2px solid #F8FDFD;
    border-left: 2px solid #F8FDFD;
    border-bottom: 2px solid #6A7070;
    border-right: 2px solid #6A7070;
}

QListWidget::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #62F9F9, stop:0.5 #41CACA, stop:1 #2FA3A3);
    border-top: 2px solid #1D7D7D;
    border-left: 2px solid #1D7D7D;
    border-bottom: 2px solid #8EFDFD;
    border-right: 2px solid #8EFDFD;
    color: white;
}

QListWidget::icon {
    margin-right: 8px;
})");

std::optional<long long> json_to_int(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<unsigned long long>();
    if (u > 9000000000000000000ULL) return std::nullopt;
    return static_cast<long long>(u);
  }
  // A fraction, or a raw number of a file, by its value.
  if (const auto number = number_value(value)) {
    // 1.9 gives 1 and -0.5 gives 0. The limit of 9.0e18 lies below the largest long long, about
    // 9.22e18, so the cast stays in range; casting a larger double would be undefined.
    const double d = std::trunc(*number);
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (value.is_string()) {
    // " +12 " gives 12, while "", "-", "1.0" and "0x1" give no value.
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    QString digits = text;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) digits.remove(0, 1);
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    // The digits can still be too many for a long long; the conversion then fails and the text
    // counts as no integer.
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (ok) return v;
  }
  return std::nullopt;
}

namespace {

// The item has no owner until the caller hands it to a table with setItem, which takes it over.
QTableWidgetItem* centred_item(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

QFont sized_font(const QFont& base, int point_size) {
  QFont f = base;
  f.setPointSize(point_size);
  return f;
}

// Empties the table and gives it exactly `rows` new rows with the given columns.
void start_table(QTableWidget* table, int rows, const QStringList& headers, const QList<int>& widths) {
  table->clear();
  // Going through zero rows drops the old rows with their cell widgets and heights, so the new
  // ones start empty.
  table->setRowCount(0);
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setRowCount(rows);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setStyleSheet(headerColor);
  // Fixed keeps the user from dragging the columns, while the widths below still apply. It also
  // takes back the ResizeToContents that Rload_live_settings leaves on the Live table.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (int c = 0; c < widths.size(); ++c) table->setColumnWidth(c, widths.at(c));
  table->verticalHeader()->setVisible(false);
}

// A widget centred in a holder with zero margins (the save finds it again as the
// holder's one child of its type).
QWidget* centred_holder(QWidget* child) {
  auto* holder = new QWidget;
  auto* box = new QHBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child, 0, Qt::AlignCenter);
  return holder;
}

QCheckBox* sized_check_box(bool ticked, int w, int h) {
  auto* box = new QCheckBox;
  box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: %1px; height: %2px; }").arg(w).arg(h));
  box->setChecked(ticked);
  return box;
}

// The name is a cell widget, not an item, so table->item() finds nothing in that column. A
// `max_height` of 0 means no limit, and the row then grows with the wrapped text.
QWidget* name_holder(const QString& text, int point_size, int max_height) {
  auto* holder = new QWidget;
  auto* box = new QHBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);  // a name from config.json, never markup
  label->setWordWrap(true);
  label->setFont(sized_font(label->font(), point_size));
  label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  label->setStyleSheet(QStringLiteral("padding: 4px;"));
  label->setMaximumWidth(360);
  box->addWidget(label);
  if (max_height > 0) holder->setMaximumHeight(max_height);
  return holder;
}

// There is one scroller per viewport, so a repeated call adjusts the existing one. The properties
// are a copy: metrics that are not named keep their values, and nothing takes effect before the
// copy is set back.
void make_kinetic(QWidget* viewport,
                  std::initializer_list<std::pair<QScrollerProperties::ScrollMetric, double>> metrics) {
  QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
  QScroller* scroller = QScroller::scroller(viewport);
  QScrollerProperties props = scroller->scrollerProperties();
  for (const auto& [metric, value] : metrics) props.setScrollMetric(metric, value);
  scroller->setScrollerProperties(props);
}

QComboBox* option_combo(const QStringList& options, const QString& wanted, const QFont& font) {
  auto* combo = new QComboBox;
  combo->setFont(font);
  combo->addItems(options);
  // The match is exact, including case. An unknown text selects the first option, and since the
  // save reads the box, that option is what the next save writes.
  const int at = static_cast<int>(options.indexOf(wanted));
  combo->setCurrentIndex(at >= 0 ? at : 0);
  return combo;
}

// "0x" and at least two upper-case hexadecimal digits; a padding that is not an
// integer gives a text that matches no entry.
QString padding_text(const Json& can_port) {
  const auto v = int_field(can_port, "padding");
  // Keeps a padding that is present but no integer apart from a missing one, which counts as 0 and
  // gives "0x00".
  if (can_port.is_object() && can_port.contains("padding") && !v) return QString();
  const long long p = v.value_or(0);
  if (p < 0) return QString();
  // 170 becomes "aa", then "AA", then "0xAA"; 5 becomes "0x05". The prefix is added after
  // toUpper(), which would turn it into "0X" and miss the options.
  return QStringLiteral("0x") + QString::number(p, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// A missing BR gives the default. A present one is taken as its text, and option_combo deals with
// a text that is not in the list.
QString baud_text(const Json& can_port) {
  if (can_port.is_object()) {
    auto it = can_port.find("BR");
    if (it != can_port.end()) return display_text(*it);
  }
  return QStringLiteral("500000");
}

ToggleButton* toggle_in(QTableWidget* table, int row) {
  QWidget* holder = table->cellWidget(row, LIVE_TOGGLE_COLUMN);
  return holder ? holder->findChild<ToggleButton*>() : nullptr;
}

// A loaded state is shown at once: the track's colour and the knob at its end
// (a switch reading on with its knob at the off end would say two things).
void set_toggle(ToggleButton* toggle, bool on) {
  // A running animation would go on moving the knob after it was placed. `_checked` is written
  // before target_position() is asked, so that the knob goes to the end of the new state; the save
  // reads the same field.
  toggle->animation->stop();
  toggle->_checked = on;
  toggle->set_circle_position(toggle->target_position());
}

}  // namespace

SettingsPage::SettingsPage(Form& form, BusyOverlay& busy, QObject* parent)
    : QObject(parent), form_(form), busy_(busy) {}

// config.json is read before anything on the page changes, so a failure leaves the page as it was
// and the login does not switch to it.
bool SettingsPage::setup_settings_page(const DevicePaths& paths, Publisher& pub) {
  Form& form = form_;
  QString error;
  const auto config = read_json_object(paths.config_json, &error);
  if (!config) {
    log_line(QStringLiteral("[SettingsPage] ❌ Cannot prepare the Settings page: %1").arg(error));
    return false;
  }

  form.listWidget->setStyleSheet(DEFAULT_SIDEBAR_QSS);
  form.listWidget->clearSelection();

  // Shown first, filled a moment later, in this order.
  const QString config_path = paths.config_json;
  // A copy for the timers, which fire after this function has returned. The Live and Home loads
  // use this snapshot, while the CAN and DTC loads read the file again when they run.
  const Json content = *config;
  QTimer::singleShot(50, form.page_6, [&form, config_path] { load_can_settings(form, config_path); });
  QTimer::singleShot(50, form.page_6, [&form, config_path] { load_dtc_settings(form, config_path); });
  // Tied to this object, not the page: the rows are made by it, and a page object
  // that is gone (a test's, a fuzz run's) must not be called.
  QTimer::singleShot(50, this, [this, content] { Rload_live_settings(content); });
  QTimer::singleShot(50, form.page_6, [&form, content] { load_home_settings(form, content); });

  // Each further connection would run one more save per press. The handler keeps the paths of the
  // first login and refers to `pub`, which must outlive it.
  if (!_save_connected) {
    const DevicePaths saved_paths = paths;
    QObject::connect(form.btnSave, &QPushButton::released, this,
                     [this, &pub, saved_paths] { save_all_settings(pub, saved_paths); });
    _save_connected = true;
  }

  make_kinetic(form.scrollArea->viewport(), {{QScrollerProperties::DecelerationFactor, 0.05},
                                             {QScrollerProperties::MaximumVelocity, 0.6},
                                             {QScrollerProperties::AcceleratingFlickSpeedupFactor, 1.2}});
  return true;
}

// Both failures return before the table is touched, so it keeps the rows it had.
void load_can_settings(Form& form, const QString& config_path) {
  if (!QFile::exists(config_path)) {
    log_line("[Error] config.json not found.");
    return;
  }
  QString error;
  const auto config = read_json_object(config_path, &error);
  if (!config) {
    log_line(QStringLiteral("[Error] Failed to load config.json: %1").arg(error));
    return;
  }
  const Json can_port = object_member(*config, "can_port");

  QTableWidget* table = form.tblCan;
  start_table(table, 4, {QStringLiteral("Sr. No"), QStringLiteral("Parameter"), QStringLiteral("Value")},
              {50, 190, 100});
  const QFont font = sized_font(table->font(), 10);
  struct Row {
    QString name;
    // Points at the namespace-level option lists, which outlive the call.
    const QStringList* options;
    QString wanted;
  };
  const Row rows[] = {
      {QStringLiteral("Padding value"), &PADDING_OPTIONS, padding_text(can_port)},
      {QStringLiteral("Baud rate"), &BAUDRATE_OPTIONS, baud_text(can_port)},
      {QStringLiteral("CAN Type"), &CAN_TYPE, QString::fromStdString(text_member(can_port, "Can_Type"))},
      {QStringLiteral("Engine Type"), &ENGINE_TYPE, QString::fromStdString(text_member(can_port, "Engine_type"))},
  };
  // The row order is a contract with can_port_from_table, which reads the four boxes by row
  // number. A new parameter must be added in both places.
  for (int r = 0; r < 4; ++r) {
    table->setItem(r, 0, centred_item(QString::number(r + 1)));
    auto* name = new QTableWidgetItem(rows[r].name);
    name->setFont(font);
    table->setItem(r, 1, name);
    table->setCellWidget(r, CAN_VALUE_COLUMN, option_combo(*rows[r].options, rows[r].wanted, font));
  }
}

void load_dtc_settings(Form& form, const QString& config_path) {
  QString error;
  const auto config = read_json_object(config_path, &error);
  if (!config) {
    log_line(QStringLiteral("[Error] Failed to load config.json: %1").arg(error));
    return;
  }
  const Json show_dtc = object_member(*config, "show_dtc");

  QTableWidget* table = form.tblDtc;
  start_table(table, static_cast<int>(DTC_MAPPING.size()),
              {QStringLiteral("Sr. No"), QStringLiteral("DTC Name"), QStringLiteral("Show DTC")}, {50, 190, 100});
  for (int r = 0; r < static_cast<int>(DTC_MAPPING.size()); ++r) {
    const auto& [key, name] = DTC_MAPPING[static_cast<size_t>(r)];
    // A key that the config lacks counts as ticked. With show_dtc {"STRDTC": 0}, the stored row is
    // unticked and the pending and permanent rows are ticked.
    const bool ticked = !show_dtc.contains(key) || flag_member(show_dtc, key.c_str(), 0) == 1;
    table->setItem(r, 0, centred_item(QString::number(r + 1)));
    // The save looks this text up in DTC_MAPPING to find the key, so it must stay exactly the
    // mapped name.
    table->setItem(r, DTC_NAME_COLUMN, new QTableWidgetItem(name));
    table->setCellWidget(r, DTC_SHOW_COLUMN, centred_holder(sized_check_box(ticked, 35, 22)));
  }
  table->resizeRowsToContents();
}

namespace {

// The Live table's rows: a name and a switch per entry, the switches off until a
// status update turns the available ones on.
void fill_live_table(QTableWidget* table, const QStringList& names) {
  start_table(table, static_cast<int>(names.size()),
              {QStringLiteral("Sr. No"), QStringLiteral("Parameter Name"), QStringLiteral("Status"),
               QStringLiteral("Live Page")},
              {80, 360, 180, 160});
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < names.size(); ++r) {
    table->setItem(r, 0, centred_item(QString::number(r + 1)));
    table->setCellWidget(r, 1, name_holder(names.at(r), 9, 40));
    // The status text is also data: Rload_live_settings reads it back to decide whether a switch
    // may be used.
    table->setItem(r, LIVE_STATUS_COLUMN, centred_item(QStringLiteral("NA")));
    table->setCellWidget(r, LIVE_TOGGLE_COLUMN, centred_holder(new ToggleButton));
  }
  table->resizeRowsToContents();
  // Scrolling by whole rows would make the kinetic movement jump.
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  make_kinetic(table->viewport(), {{QScrollerProperties::DecelerationFactor, 0.05},
                                   {QScrollerProperties::DragStartDistance, 0.04},
                                   {QScrollerProperties::MaximumVelocity, 0.18}});
}

// The row shows `fname`, while update_show_values matches sensors by `name`. Each entry adds one
// text, so the row numbers stay in step with the entries.
QStringList live_row_names(const Json& config) {
  QStringList names;
  for (const Json& entry : live_sensor_entries(config)) names << QString::fromStdString(text_member(entry, "fname"));
  return names;
}

// Declared here because make_live_settings uses it ahead of its definition.
void apply_live_status(QTableWidget* table, const std::vector<Json>& values);

}  // namespace

// The waiting rows and the event filter go together: defer_live_settings sets up both and this
// removes both.
void SettingsPage::drop_pending_rows() {
  if (!pending_live_rows_) return;
  form_.tblLive->removeEventFilter(this);
  pending_live_rows_.reset();
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  // The Show event comes before the first painting, so the table never appears without its rows.
  // Making them removes the filter, so later shows do not fill the table again.
  if (watched == form_.tblLive && event->type() == QEvent::Show) make_live_settings();
  return QObject::eventFilter(watched, event);
}

void SettingsPage::load_live_settings(const Json& config) {
  QTableWidget* table = form_.tblLive;
  // Rows still waiting are older than this load; left in place, they would replace it when the
  // table is next shown.
  drop_pending_rows();
  try {
    fill_live_table(table, live_row_names(config));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Error] load_live_settings: %1").arg(QString::fromUtf8(e.what())));
  }
}

// Keeps just the row names, so `config` need not outlive the call. If reading them throws, nothing
// waits, the table stays as it is and later status updates go straight to it.
void SettingsPage::defer_live_settings(const Json& config) {
  QTableWidget* table = form_.tblLive;
  drop_pending_rows();
  QStringList names;
  try {
    names = live_row_names(config);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Error] load_live_settings: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  pending_live_rows_ = PendingLiveRows{std::move(names), {}};
  table->installEventFilter(this);
  // A table that is already visible gets no Show event, so the rows would go on waiting.
  if (table->isVisible()) make_live_settings();
}

void SettingsPage::make_live_settings() {
  if (!pending_live_rows_) return;
  // Taken out first, so that whatever the making reads finds the table as made.
  const PendingLiveRows pending = std::move(*pending_live_rows_);
  drop_pending_rows();
  QTableWidget* table = form_.tblLive;
  try {
    fill_live_table(table, pending.names);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Error] load_live_settings: %1").arg(QString::fromUtf8(e.what())));
  }
  // Replayed in arrival order, so the latest value of a row wins. If the fill failed, each replay
  // stops at the last row there is.
  for (const auto& values : pending.statuses) apply_live_status(table, values);
}

// Replaces the switches with new ones set from the saved `show`, and keeps the names and status
// texts that the start-up and the status updates put there.
void SettingsPage::Rload_live_settings(const Json& config) {
  // The loops below go over existing rows; with rows still waiting they would find none and no
  // switch would be made.
  make_live_settings();
  QTableWidget* table = form_.tblLive;
  try {
    for (int r = 0; r < table->rowCount(); ++r) {
      // removeCellWidget may delete the holder itself. The QPointer turns null in that case, so no
      // dead pointer is used afterwards.
      QPointer<QWidget> holder = table->cellWidget(r, LIVE_TOGGLE_COLUMN);
      table->removeCellWidget(r, LIVE_TOGGLE_COLUMN);
      if (holder) holder->deleteLater();
    }
    const Json entries = live_sensor_entries(config);
    int i = 0;
    for (const Json& entry : entries) {
      if (i >= table->rowCount()) break;  // an entry added after start-up has no row yet
      auto* toggle = new ToggleButton;
      toggle->setFixedHeight(25);  // sized first: the knob's on end depends on it
      set_toggle(toggle, flag_member(entry, "show", 0) != 0);
      const QTableWidgetItem* status = table->item(i, LIVE_STATUS_COLUMN);
      // The position comes from the config, the right to change it from the status. A sensor with
      // `show` 1 and status "NA" is displayed as on but cannot be switched.
      toggle->setEnabled(status && status->text() == QLatin1String("Available"));
      QWidget* holder = centred_holder(toggle);
      holder->setFixedHeight(30);
      table->setCellWidget(i, LIVE_TOGGLE_COLUMN, holder);
      ++i;
    }
    table->setWordWrap(false);
    table->resizeRowsToContents();
    // Replaces the heights just computed with 40 for every row, which leaves room around the 30
    // high holders.
    for (int r = 0; r < table->rowCount(); ++r) table->setRowHeight(r, 40);
    // From here on the columns follow their content instead of the widths given in
    // fill_live_table.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->resizeColumnsToContents();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Error] Rload_live_settings: %1").arg(QString::fromUtf8(e.what())));
  }
}

void SettingsPage::update_live_status(const std::vector<Json>& values) {
  // Without rows the values would have nowhere to go and be lost, so they wait with the rows.
  if (pending_live_rows_) {
    pending_live_rows_->statuses.push_back(values);
    return;
  }
  apply_live_status(form_.tblLive, values);
}

namespace {
void apply_live_status(QTableWidget* table, const std::vector<Json>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int row = static_cast<int>(i);
    // Surplus values are ignored, and rows past the last value keep their status and switch.
    if (row >= table->rowCount()) break;
    // A value that is no integer counts as 0 and so as not available.
    const long long value = json_to_int(values[i]).value_or(0);
    ToggleButton* toggle = toggle_in(table, row);
    QTableWidgetItem* status = table->item(row, LIVE_STATUS_COLUMN);
    if (!status) {
      status = centred_item(QString());
      table->setItem(row, LIVE_STATUS_COLUMN, status);
    }
    // Exactly 1 means available: the values 1, 0, "1" and 2 give Available, NA, Available and NA.
    const bool available = value == 1;
    status->setText(available ? QStringLiteral("Available") : QStringLiteral("NA"));
    if (toggle) {
      // The switch follows the availability, so a position that the user set but did not save is
      // replaced, and an unavailable parameter ends up off and locked.
      set_toggle(toggle, available);
      toggle->setEnabled(available);
    }
  }
}
}  // namespace

void load_home_settings(Form& form, const Json& config) {
  log_line("Inside HOME settings");
  QTableWidget* table = form.tblHome;
  try {
    // The list depends on the engine type in `config`. It is fetched before the table is emptied,
    // so an exception here leaves the old rows in place.
    const Json entries = engine_sensor_entries(config);
    start_table(table, static_cast<int>(entries.size()),
                {QStringLiteral("Sr. No"), QStringLiteral("Sensor Name"), QStringLiteral("Digital Output"),
                 QStringLiteral("Show")},
                {50, 190, 60, 60});
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(true);
    int r = 0;
    for (const Json& entry : entries) {
      const bool has_id = entry.is_object() && entry.contains("id");
      // An entry's own id is shown when it has one, otherwise the row number. The save goes by row
      // position, so this text has no effect on it.
      table->setItem(r, 0, centred_item(has_id ? display_text(entry.at("id")) : QString::number(r + 1)));
      table->setCellWidget(r, 1, name_holder(QString::fromStdString(text_member(entry, "name")), 10, 0));
      // The output label counts the rows, whatever the id says: the first row is DO1.
      table->setItem(r, 2, centred_item(QStringLiteral("DO%1").arg(r + 1)));
      // Ticked for a `show` of exactly 1, while the Live switches are on for any value but 0. The
      // save finds this box through its holder.
      table->setCellWidget(r, HOME_SHOW_COLUMN,
                           centred_holder(sized_check_box(flag_member(entry, "show", 0) == 1, 40, 30)));
      ++r;
    }
    table->resizeRowsToContents();
    make_kinetic(table->viewport(),
                 {{QScrollerProperties::DecelerationFactor, 0.2}, {QScrollerProperties::DragStartDistance, 0.001}});
    log_line("[Home Settings] Table loaded successfully.");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Error] load_home_settings: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace diag
