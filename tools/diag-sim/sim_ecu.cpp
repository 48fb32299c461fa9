// The ECU connection: on the start command the simulated service finds the ECU
// step by step ("GOTECU", "MODEDETECTED", "GOTINFO"), writes ecu_info.json, and
// reports the ECU status. Options let the ECU be absent or come and go.
#include "sim.h"
#include "sim_ecu_info.h"

#include "bus/messages.h"
#include "common/json_fields.h"
#include "settings/config_files.h"

#include <QDir>
#include <QTimer>

namespace diag::sim {
namespace {

Json progress_notice(const char* msg) { return Json{{"TYP", 1}, {"CMD", 5}, {"DATA", {{"msg", msg}}}}; }

Json status_report(bool present) {
  return Json{{"TYP", 1}, {"CMD", 0}, {"ERROR", present ? 0 : 1}, {"DATA", {{"msg", present ? "ECU" : "NOECU"}}}};
}

class SimEcu : public SimFeature {
 public:
  void add_options(QCommandLineParser& parser) override {
    parser.addOption({"no-ecu", "No ECU on the bus: the start command is answered with NOECU."});
    parser.addOption({"drop-ecu-every", "The ECU goes away and comes back every SECONDS (0: never).", "SECONDS", "0"});
    parser.addOption({"ecu-step", "Pause between the connection steps.", "ms", "500"});
  }

  void configure(const QCommandLineParser& parser, SimContext& ctx) override {
    ctx_ = &ctx;
    present_ = !parser.isSet("no-ecu");
    step_ms_ = std::max(0, parser.value("ecu-step").toInt());
    const int drop_s = parser.value("drop-ecu-every").toInt();
    if (drop_s > 0) {
      connect(&drop_timer_, &QTimer::timeout, this, &SimEcu::toggle_presence);
      drop_timer_.start(drop_s * 1000);
    }
  }

  void on_app_command(const Json& command) override {
    if (int_field(command, "TYP") != 1) return;
    const auto cmd = int_field(command, "CMD");
    if (cmd == 11) {
      ctx_->log(QStringLiteral("start command: looking for the ECU"));
      connect_ecu();
    } else if (cmd == 3) {
      ctx_->log(QStringLiteral("stop command received"));
    }
  }

 private:
  // Runs `step` after `delay_steps` pauses unless a newer connection attempt (or
  // a drop) has begun meanwhile.
  void later(int delay_steps, std::function<void()> step) {
    const int generation = generation_;
    QTimer::singleShot(step_ms_ * delay_steps, this, [this, generation, step = std::move(step)] {
      if (generation == generation_) step();
    });
  }

  void connect_ecu() {
    ++generation_;
    if (!present_) {
      later(1, [this] {
        ctx_->publish_app(status_report(false));
        ctx_->log(QStringLiteral("no ECU: NOECU reported"));
      });
      return;
    }
    later(1, [this] { ctx_->publish_app(progress_notice("GOTECU")); });
    later(2, [this] {
      ctx_->publish_app(progress_notice("MODEDETECTED"));
      write_ecu_info_file();
    });
    later(3, [this] { ctx_->publish_app(progress_notice("GOTINFO")); });
    later(4, [this] {
      ctx_->publish_app(status_report(true));
      ctx_->log(QStringLiteral("ECU connected: ECU reported"));
    });
  }

  void toggle_presence() {
    present_ = !present_;
    if (present_) {
      ctx_->log(QStringLiteral("the ECU is back"));
      connect_ecu();
    } else {
      ++generation_;
      ctx_->publish_app(status_report(false));
      ctx_->log(QStringLiteral("the ECU went away: NOECU reported"));
    }
  }

  // ecu_info.json: the identity, and LIVE_PIDS for every live parameter of
  // config.json in its order. A parameter the file already marks keeps its
  // mark, so a sample file can declare some parameters unsupported.
  void write_ecu_info_file() {
    const QDir dir(ctx_->config_dir());
    const QString path = dir.filePath(QStringLiteral("ecu_info.json"));
    Json file = read_json_object(path).value_or(Json::object());
    const Json old_pids = object_member(file, "LIVE_PIDS");
    Json pids = Json::object();
    const auto config = read_json_object(dir.filePath(QStringLiteral("config.json")));
    for (const Json& entry : live_sensor_entries(config.value_or(Json::object()))) {
      const std::string name = text_member(entry, "name");
      if (name.empty()) continue;
      pids[name] = old_pids.contains(name) ? old_pids[name] : Json(1);
    }
    file["ECU_INFO"] = sim_ecu_identity();
    file["LIVE_PIDS"] = pids;
    QString error;
    if (write_file_atomic(path, to_file(file, 4), &error)) {
      ctx_->log(QStringLiteral("ecu_info.json written (%1 live parameters)").arg(pids.size()));
    } else {
      ctx_->log(QStringLiteral("cannot write ecu_info.json: %1").arg(error));
    }
  }

  bool present_ = true;
  int step_ms_ = 500;
  int generation_ = 0;
  QTimer drop_timer_;
};

}  // namespace
}  // namespace diag::sim

using diag::sim::SimEcu;
DIAG_SIM_FEATURE(SimEcu);
