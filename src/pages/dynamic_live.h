#pragma once
// The Live page: one tile per shown live parameter of config.json, each with its
// display name and its latest value with unit, fed by the live data reports of the
// diagnostic service.
//
// Besides drawing, the page tells what it shows, so that features beside it (the
// trend panel, recording, staleness) can follow without the page knowing them:
// tiles_rebuilt after every build, live_report_drawn after each report has been
// drawn, tile_tapped for a single tap on a tile.
#include "bus/publisher.h"
#include "common/device_paths.h"
#include "common/json_text.h"

#include <QFont>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QEvent;
class QFrame;
class QLabel;
class QWidget;

namespace diag {

// A tile's parameter as the page shows it.
struct LiveTileParam {
  std::string name;      // key in the report's DATA
  QString display_name;  // the tile's name (`fname`)
  QString unit;
};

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
  // Greys the value of parameter `name` while it has gone quiet (stale_value.h),
  // or gives it its black again; nothing for a name without a tile.
  void show_value_stale(const std::string& name, bool stale) const;
  // The tiles of the last build, in tile order (two tiles may name one parameter).
  const std::vector<LiveTileParam>& shown_params() const { return shown_params_; }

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

 signals:
  // After every build, with the new tiles (also when there are none).
  void tiles_rebuilt(const std::vector<LiveTileParam>& tiles);
  // A live data report's DATA (an empty object when it had none), once every tile
  // shows it. Not sent for a report that failed.
  void live_report_drawn(const Json& data);
  // A single tap on tile `index` of shown_params(): pressed and released on the
  // tile within TAP_SLOP_PX, so a swipe that scrolls the page is no tap.
  void tile_tapped(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<LiveTileParam> shown_params_;
  std::vector<QPointer<QFrame>> tiles_;
  // The press of a tap in progress.
  QPointer<QFrame> pressed_tile_;
  QPointF press_at_;
  bool dragged_ = false;
};

}  // namespace diag
