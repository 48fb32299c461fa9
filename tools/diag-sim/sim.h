#pragma once
// diag-sim: a bench stand-in for the device's diagnostic service and update
// service. It speaks the same topics and messages as the real services so that the
// front-end can be run and tested on a desk without a vehicle.
//
// Each feature (ECU connection, DTCs, live data, settings, update) is a SimFeature
// in its own file that registers itself with DIAG_SIM_FEATURE; main.cpp owns the
// broker connection and hands every command to every feature on the main thread.
#include "common/json_text.h"

#include <QCommandLineParser>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

struct mosquitto;

namespace diag::sim {

class SimContext {
 public:
  explicit SimContext(mosquitto* m, QString config_dir) : m_(m), config_dir_(std::move(config_dir)) {}
  // Reports and notices of the diagnostic service (dt/app_to_ui/resp).
  void publish_app(const Json& message) const;
  // Replies of the update service (dt/fota_to_ui/resp).
  void publish_fota(const Json& reply) const;
  // Raw bytes on any topic (for malformed-payload scenarios).
  void publish_raw(const std::string& topic, const std::string& payload) const;
  // The directory that holds config.json and ecu_info.json.
  const QString& config_dir() const { return config_dir_; }
  void log(const QString& line) const;

 private:
  mosquitto* m_;
  QString config_dir_;
};

class SimFeature : public QObject {
 public:
  ~SimFeature() override = default;
  // Add this feature's command-line options.
  virtual void add_options(QCommandLineParser& parser) { (void)parser; }
  // Read the options; `ctx` stays valid for the whole run.
  virtual void configure(const QCommandLineParser& parser, SimContext& ctx) {
    (void)parser;
    ctx_ = &ctx;
  }
  // A command from the front-end to the diagnostic service (dt/ui_to_app/cmd).
  virtual void on_app_command(const Json& command) { (void)command; }
  // A command from the front-end to the update service (dt/ui_to_fota/cmd).
  virtual void on_fota_command(const Json& command) { (void)command; }

 protected:
  SimContext* ctx_ = nullptr;
};

using FeatureFactory = std::function<std::unique_ptr<SimFeature>()>;
bool register_feature(const char* name, FeatureFactory factory);

}  // namespace diag::sim

#define DIAG_SIM_FEATURE(Class)                   \
  static const bool diag_sim_registered_##Class = \
      ::diag::sim::register_feature(#Class, [] { return std::make_unique<Class>(); })
