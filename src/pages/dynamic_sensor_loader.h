#pragma once
// The Home page: one tile with a toggle switch per sensor output of the selected
// engine type. Every tap publishes the on/off state of all of that type's outputs.
#include "bus/publisher.h"
#include "common/json_text.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QMouseEvent;
class QWidget;

namespace diag {

class ToggleButton;

struct SensorMapRow {
  const char* name;  // as config.json writes it (matched exactly)
  const char* key;   // the short output key
};
extern const std::array<SensorMapRow, 56> SENSOR_MAP;

// The short key of a sensor name, if the name is in SENSOR_MAP.
std::optional<std::string> sensor_map_key(std::string_view name);
// Every letter that follows a letter in lower case, every other letter in upper
// case; digits, blanks and the rest unchanged ("MassAir FlowRate" -> "Massair Flowrate").
QString title_case(const QString& text);
// First line of a tile label: the title-cased name for a name in SENSOR_MAP, any
// other name unchanged.
QString sensor_display_name(const std::string& name);

// The output states of the Home page's switches, by output key: 1 on, 0 off. Owned
// by whoever runs the page (the shell, for the whole run), never written to a file.
using SensorStates = std::map<std::string, int>;

class DynamicSensorLoader : public QObject {
  Q_OBJECT
 public:
  // `states` is the run's map of output states: it outlives the page, and every
  // page object given it shares it.
  DynamicSensorLoader(QWidget* page, const QString& config_path, Publisher& mqtt_client, SensorStates& states);

  // Sends the stop command, then rebuilds the page from config.json.
  void load_sensors();
  // The press handler of every switch on the page.
  void on_toggle(QMouseEvent* event, const std::string& key, ToggleButton* toggle);
  // Publishes the output states command for the entries of the last load.
  void publish_states();

  // Output key of the entry at `index`: its SENSOR_MAP key, else its name; an
  // entry without a name is keyed "DO{index}".
  static std::string output_key(const Json& entry, size_t index);

  QWidget* page;
  Publisher& mqtt_client;
  QString config_file;
  QFont font_label;
  Json sensors_config = Json::array();
  // Output key -> 1 (on) / 0 (off), for the whole run. A key gets its first value
  // from `show` at the first load that meets it.
  SensorStates& GLOBAL_SENSOR_STATES;
};

}  // namespace diag
