#pragma once
// The Live page: one tile per shown live parameter of config.json, each with its
// display name and its latest value with unit, fed by the live data reports of the
// diagnostic service.
#include "bus/publisher.h"
#include "common/device_paths.h"
#include "common/json_text.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace diag {

class DynamicLivePage : public QObject {
  Q_OBJECT
 public:
  DynamicLivePage(QWidget* page, Publisher& mqtt_client, const QString& config_path = QString::fromUtf8(CONFIG_PATH));

  // The `sensors` list of `live_page`; [] when missing. A file that cannot be read
  // or has the wrong shape is logged and also gives [].
  Json load_config();
  // Rebuilds the page from config.json and asks for values (before and after).
  void load_live_sensors();
  // Publishes the live data request, then blocks the GUI thread for `pause_ms`.
  void request_live_data();
  // Applies a live data report to the tiles of the last build; anything else is ignored.
  void on_mqtt_response(const Json& message);

  // The value label of a parameter's tile in the last build (nullptr if none).
  QLabel* value_label(const std::string& name) const;

  struct ParamLabel {
    std::string name;
    QPointer<QLabel> label;
    QString unit;
  };

  QWidget* page;
  Publisher& mqtt_client;
  QString config_path;
  QFont font_label;
  Json sensors = Json::array();
  // name -> (value label, unit) in tile order. A later tile with the same name
  // replaces the earlier record where it stands, so only the later tile is updated.
  std::vector<ParamLabel> param_labels;
  // The blocking pause after each request; the device uses 0.1 s.
  int pause_ms = 100;
};

}  // namespace diag
