// The diagnostic service's answer to the ECU information request: it records the
// ECU's identity in ecu_info.json (the front-end reads the file, no reply is sent).
#include "bus/messages.h"
#include "common/json_fields.h"
#include "sim.h"
#include "sim_ecu_info.h"

namespace diag::sim {
namespace {

class SimInfo : public SimFeature {
 public:
  void on_app_command(const Json& command) override {
    if (int_field(command, "TYP") != 1 || int_field(command, "CMD") != 7) return;
    QString error;
    if (write_ecu_info(ctx_->config_dir(), sim_ecu_identity(), &error)) {
      ctx_->log(QStringLiteral("ECU information request: ecu_info.json refreshed"));
    } else {
      ctx_->log(QStringLiteral("ECU information request: cannot write ecu_info.json: %1").arg(error));
    }
  }
};

}  // namespace
}  // namespace diag::sim

using diag::sim::SimInfo;
DIAG_SIM_FEATURE(SimInfo);
