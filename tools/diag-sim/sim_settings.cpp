// Settings: the diagnostic service re-reads config.json when the front-end says it
// saved, and confirms with the progress notice "SAVSUC".
#include "sim.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "settings/config_files.h"

#include <QTimer>

namespace diag::sim {
namespace {

// Handles a save notice in two stages: the new configuration is read and logged at once, and the
// reply follows by timer.
class SimSettings : public SimFeature {
 public:
  void add_options(QCommandLineParser& parser) override {
    parser.addOption({"savsuc-delay", "Delay before answering a settings save with SAVSUC.", "ms", "500"});
    parser.addOption({"savsuc-silent", "Never answer a settings save (the front-end's wait runs out)."});
  }

  void configure(const QCommandLineParser& parser, SimContext& ctx) override {
    SimFeature::configure(parser, ctx);
    bool ok = false;
    const int delay = parser.value("savsuc-delay").toInt(&ok);
    // Text that is not a number and negative values fall back to 500. Zero is allowed, and the
    // reply then still goes out through the event loop, after the handler has returned.
    delay_ms_ = ok && delay >= 0 ? delay : 500;
    silent_ = parser.isSet("savsuc-silent");
  }

  void on_app_command(const Json& command) override {
    if (int_field(command, "TYP") != 1 || int_field(command, "CMD") != 10) return;
    // Comes before the silent check, so the log shows what was saved even when no reply follows.
    report_config();
    if (silent_) {
      ctx_->log(QStringLiteral("settings saved notice: not answering (--savsuc-silent)"));
      return;
    }
    // Each save starts its own timer, so two saves within the delay get two replies. Passing
    // `this` as context drops a pending reply if the object is destroyed first.
    QTimer::singleShot(delay_ms_, this, [this] {
      ctx_->publish_app(Json{{"TYP", 1}, {"CMD", 10}, {"DATA", {{"msg", "SAVSUC"}}}});
      ctx_->log(QStringLiteral("sent SAVSUC"));
    });
  }

 private:
  // What the service would pick up from the new file.
  void report_config() const {
    const QString path = ctx_->config_dir() + QStringLiteral("/config.json");
    QString error;
    const auto config = read_json_object(path, &error);
    // An unreadable file only shortens the log; the caller still sends SAVSUC.
    if (!config) {
      ctx_->log(QStringLiteral("settings saved, but config.json cannot be read: %1").arg(error));
      return;
    }
    const Json can_port = object_member(*config, "can_port");
    int shown = 0;
    for (const Json& entry : live_sensor_entries(*config))
      if (int_member(entry, "show", 0) != 0) ++shown;
    // A can_port without BR is logged as "?" instead of a baud rate.
    const auto br = can_port.find("BR");
    ctx_->log(QStringLiteral("settings saved: make %1, baud %2, %3 live parameters shown")
                  .arg(QString::fromStdString(engine_type(*config)),
                       br != can_port.end() ? display_text(*br) : QStringLiteral("?"))
                  .arg(shown));
  }

  int delay_ms_ = 500;
  bool silent_ = false;
};

}  // namespace
}  // namespace diag::sim

using diag::sim::SimSettings;
DIAG_SIM_FEATURE(SimSettings);
