/*
 * Builds a page of on/off switches from the configuration file and publishes the switch states as
 * one list. load_sensors picks the sensor list of the configured engine type, gives each entry a
 * key through output_key, and draws a tile for each entry that is not hidden. The states live in
 * GLOBAL_SENSOR_STATES under those keys, so they outlast the widgets, which are rebuilt on each
 * load. A press runs on_toggle, which stores the new state and then has publish_states send the
 * state of the whole list. An entry's place in the list is its output number, so hidden entries
 * keep their place.
 */
#include "pages/dynamic_sensor_loader.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "settings/config_files.h"
#include "widgets/layout_utils.h"
#include "widgets/toggle_button.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace diag {

// Names must match to the letter, spaces and case included: "OxygenSensor7" is found, "Oxygen
// Sensor7" is not. A row added without raising the array size does not compile.
const std::array<SensorMapRow, 56> SENSOR_MAP = {{
    {"Engine Load", "ENGLD"},
    {"Coolant Temp", "COLTMP"},
    {"Fuel Pressure", "FULPRS"},
    {"Intake Pressure", "INTPRS"},
    {"Engine Rpm", "ENGRPM"},
    {"Speed", "SPD"},
    {"Timing Advance", "TMADV"},
    {"Intake Temp", "INTTMP"},
    {"MassAir FlowRate", "MSFLRT"},
    {"Throttle Pos", "THRTPS"},
    {"FuelRail Press", "FULRPRS"},
    {"FuelLevel", "FLLVL"},
    {"Throttle PosB", "THRPSB"},
    {"CtrlModule Volt", "CNTMDVOL"},
    {"Ambient Temp", "AMBTMP"},
    {"Oxygen Sensor1", "O2S1"},
    {"Oxygen Sensor2", "O2S2"},
    {"Oxygen Sensor3", "O2S3"},
    {"Oxygen Sensor4", "O2S4"},
    {"Oxygen Sensor5", "O2S5"},
    {"Oxygen Sensor6", "O2S6"},
    {"OxygenSensor7", "O2S7"},
    {"Oxygen Sensor8", "O2S8"},
    {"FuelRail PressureDiesel", "FRLDSL"},
    {"CommandedEgr", "CMDEGR"},
    {"Egr Error", "EGRE"},
    {"EvapPurge", "EVAPPRG"},
    {"Warmups SinceClear", "WRMUPC"},
    {"Distance SinceClear", "DISCLR"},
    {"Catalyst TempB1S1", "CTB1S1"},
    {"Catalyst TempB2S1", "CTB2S1"},
    {"CatalystTempB1S2", "CTB1S2"},
    {"Catalyst TempB2S2", "CTB2S2"},
    {"LambdaEquivRatio", "LMBRAT"},
    {"Relative Throttle", "RELTHR"},
    {"AbsThrottle PosB", "THRPSB2"},
    {"AbsThrottle PosC", "THRPSC"},
    {"AbsThrottle PosD", "THRPSD"},
    {"AbsThrottle PosE", "THRPSE"},
    {"AbsThrottle PosF", "THRPSF"},
    {"Commanded Throttle", "CMDTHR"},
    {"TimeWithMilOn", "TMIL"},
    {"TimeSinceCodesCleared", "TCLR"},
    {"StftBank1", "STFT1"},
    {"LtftBank1", "LTFT1"},
    {"StftBank2", "STFT2"},
    {"LtftBank2", "LTFT2"},
    {"DistanceWithMil", "DISMIL"},
    {"EvapPressure", "EVPPRS"},
    {"AbsoluteLoad", "ABSLOD"},
    {"EngineOilTemp", "OILTEMP"},
    {"FuelInjectTiming", "INJTIM"},
    {"EngineFuelRate", "FULRAT"},
    {"DriverDemandTorque", "DDTORQ"},
    {"ActualEngineTorque", "ACTTORQ"},
    {"ReferenceEngineTorque", "REFTORQ"},
}};

std::optional<std::string> sensor_map_key(std::string_view name) {
  for (const auto& row : SENSOR_MAP)
    if (name == row.name) return std::string(row.key);
  return std::nullopt;
}

// A letter is upper-cased at the start or after a non-letter and lower-cased after another letter,
// so capitals inside a word are lost while a digit starts a new one: "Catalyst TempB1S1" becomes
// "Catalyst Tempb1S1".
QString title_case(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool after_letter = false;
  for (const QChar c : text) {
    if (c.isLetter()) {
      out += after_letter ? c.toLower() : c.toUpper();
      after_letter = true;
    } else {
      out += c;
      after_letter = false;
    }
  }
  return out;
}

// Names outside SENSOR_MAP keep their own capitals; only mapped ones are recased.
QString sensor_display_name(const std::string& name) {
  const QString text = QString::fromStdString(name);
  return sensor_map_key(name) ? title_case(text) : text;
}

namespace {

// The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would also
// put the border and gradient on the label inside the tile.
const QString TILE_STYLE = QStringLiteral(
    "QFrame#sensorTile {"
    " background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1,"
    " stop: 0 rgba(255, 255, 255, 35%), stop: 0.5 rgba(98, 249, 249, 25%), stop: 1 rgba(47, 163, 163, 15%));"
    " border-radius: 12px;"
    " border: 3px solid rgba(98, 249, 249, 20%);"
    "}");

// The sensor name of an entry; none when the entry has no text name.
std::optional<std::string> entry_name(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("name");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// `show`: 0, false or absent hide the entry; 1 or true show it with its output
// on; any other value shows it with its output off.
enum class Show { Hidden, On, Off };
Show entry_show(const Json& entry) {
  if (!entry.is_object()) return Show::Hidden;
  auto it = entry.find("show");
  if (it == entry.end()) return Show::Hidden;
  if (it->is_boolean()) return it->get<bool>() ? Show::On : Show::Hidden;
  if (const auto v = number_value(*it)) {
    if (*v == 0.0) return Show::Hidden;
    if (*v == 1.0) return Show::On;
  }
  // Reached by numbers such as 2, which give a tile whose switch starts off.
  return Show::Off;
}

}  // namespace

DynamicSensorLoader::DynamicSensorLoader(QWidget* page_widget, const QString& config_path, Publisher& client,
                                         SensorStates& states)
    : page(page_widget), mqtt_client(client), config_file(config_path), GLOBAL_SENSOR_STATES(states) {
  font_label.setPointSize(10);
  font_label.setBold(true);
}

// The key under which an entry's state is stored: the SENSOR_MAP key, else the name itself, else
// "DO" with the zero-based index. load_sensors and publish_states must both derive it here from
// the same index, or they would look up different states.
std::string DynamicSensorLoader::output_key(const Json& entry, size_t index) {
  const auto name = entry_name(entry);
  if (!name) return "DO" + std::to_string(index);
  if (auto key = sensor_map_key(*name)) return *key;
  return *name;
}

void DynamicSensorLoader::load_sensors() {
  msg::send_app(mqtt_client, msg::stop_command());

  // Emptied first, so that a failure below leaves a page without tiles and not the previous list.
  sensors_config = Json::array();
  QString error;
  if (auto config = read_json_object(config_file, &error)) {
    auto can_port = config->find("can_port");
    if (can_port != config->end() && !can_port->is_object()) {
      log_line(QStringLiteral("[DynamicSensorLoader] Failed to load config: can_port is not an object"));
    } else {
      const std::string make = engine_type(*config);
      // An empty make is treated like a section that is absent: the list stays empty and nothing
      // is logged.
      auto section = make.empty() ? config->end() : config->find(make);
      if (section != config->end()) {
        if (!section->is_object()) {
          log_line(QStringLiteral("[DynamicSensorLoader] Failed to load config: %1 is not an object")
                       .arg(QString::fromStdString(make)));
        } else {
          // A `sensors` that is not a list leaves the page empty.
          sensors_config = array_member(*section, "sensors");
        }
      }
    }
  } else {
    log_line(QStringLiteral("[DynamicSensorLoader] Failed to load config: %1").arg(error));
  }

  // QWidget::setLayout does not replace a layout already installed, so the old one must go before
  // the new one is set at the end.
  clear_layout(page);

  auto* outer = new QVBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  grid->setSpacing(20);
  grid->setContentsMargins(20, 20, 20, 20);

  // Counts drawn tiles, while i counts entries. With the second of three entries hidden, the third
  // sits in cell 1 but is labelled DO3.
  int cell = 0;
  for (size_t i = 0; i < sensors_config.size(); ++i) {
    const Json& entry = sensors_config[i];
    const std::string key = output_key(entry, i);
    const Show show = entry_show(entry);
    // The only place a key gets its first value, hidden entries included.
    if (!GLOBAL_SENSOR_STATES.count(key)) GLOBAL_SENSOR_STATES[key] = show == Show::On ? 1 : 0;
    if (show == Show::Hidden) continue;

    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("sensorTile"));
    tile->setFrameShape(QFrame::StyledPanel);
    tile->setMinimumWidth(160);
    tile->setStyleSheet(TILE_STYLE);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    const auto name = entry_name(entry);
    const QString first_line = name ? sensor_display_name(*name) : QStringLiteral("UNKNOWN");
    // Both values go into one arg call, so a "%2" within a configured name is not taken for a
    // placeholder. The number shown is one-based, unlike the index in output_key.
    auto* label = new QLabel(QStringLiteral("%1\n(DO%2)").arg(first_line, QString::number(i + 1)));
    label->setObjectName(QStringLiteral("sensorLabel"));
    label->setTextFormat(Qt::PlainText);  // the name comes from config.json
    label->setFont(font_label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setStyleSheet(QStringLiteral("color: black; background: transparent; border: none;"));
    row->addWidget(label);
    row->addStretch();

    auto* toggle = new ToggleButton;
    toggle->setFixedSize(50, 25);
    // Taken from the stored state, not from `show`: an entry with `show` 2 that the user switched
    // on is drawn on again after a reload.
    toggle->_checked = GLOBAL_SENSOR_STATES[key] != 0;
    // A switch that is on glides from the off end as the page comes up.
    toggle->start_animation();
    // The key is captured by value because it is local to this pass of the loop, while the handler
    // runs long after it.
    toggle->set_press_handler([this, key, toggle](QMouseEvent* event) { on_toggle(event, key, toggle); });
    row->addWidget(toggle);

    grid->addWidget(tile, cell / 4, cell % 4);
    ++cell;
  }

  scroll->setWidget(content);
  outer->addWidget(scroll);
  page->setLayout(outer);
}

// The state is stored before publishing because publish_states reads the map, not the switches.
void DynamicSensorLoader::on_toggle(QMouseEvent*, const std::string& key, ToggleButton* toggle) {
  toggle->_checked = !toggle->_checked;
  toggle->start_animation();
  const int state = toggle->_checked ? 1 : 0;
  GLOBAL_SENSOR_STATES[key] = state;
  publish_states();
  log_line(QStringLiteral("%1 toggled → %2").arg(QString::fromStdString(key), QString::number(state)));
}

// Sends one 0 or 1 per configured entry, in list order. With the first entry off, the second
// hidden and the third on, the list is 0, 0, 1; leaving out the hidden one would shift the third
// to another output.
void DynamicSensorLoader::publish_states() {
  std::vector<int> states;
  states.reserve(sensors_config.size());
  for (size_t i = 0; i < sensors_config.size(); ++i) {
    const Json& entry = sensors_config[i];
    const std::string key = output_key(entry, i);
    int state = 0;
    if (entry_show(entry) == Show::Hidden) {
      // The zero is also stored, so if a later load shows this entry with `show` 1, its key
      // already exists and the switch starts off.
      GLOBAL_SENSOR_STATES[key] = 0;
    } else {
      auto it = GLOBAL_SENSOR_STATES.find(key);
      // A key without a state counts as off, and find does not add it to the map; any nonzero
      // state is sent as 1.
      state = it != GLOBAL_SENSOR_STATES.end() && it->second ? 1 : 0;
    }
    states.push_back(state);
  }
  const std::string payload = msg::output_states(states);
  msg::send_app(mqtt_client, payload);
  log_line("[MQTT] Published: " + payload);
}

}  // namespace diag
