// Live data: on a live data request the simulated service streams live data
// reports for the parameters that the ECU supports (LIVE_PIDS of ecu_info.json,
// names from config.json live_page.sensors) until the next stop command. The values
// are those of an idling engine that warms up. It also shows what the output
// states commands from the Home page switch.
#include "bus/messages.h"
#include "common/json_fields.h"
#include "settings/config_files.h"
#include "sim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace diag::sim {
namespace {

// A smooth wobble: a couple of incommensurate sines, so values never repeat exactly.
double wobble(double t, double period, double phase) {
  // The weights 0.7 and 0.3 add up to 1, so the result stays within -1 to 1 and the factor a
  // caller puts in front is the largest deviation: 800 + 25 * wobble stays between 775 and 825.
  // The second sine runs 2.7 times slower than the first.
  return std::sin(2 * M_PI * t / period + phase) * 0.7 + std::sin(2 * M_PI * t / (period * 2.7) + phase * 1.3) * 0.3;
}

// Exponential approach from `from` to `to` with time constant `tau` seconds.
double warm(double t, double from, double to, double tau) { return to - (to - from) * std::exp(-t / tau); }

// Shifts the wanted decimals in front of the point, rounds to a whole number (halves away from
// zero) and shifts back: 14.137 with 2 decimals becomes 1413.7, then 1414, then 14.14.
double round_to(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// One rule of the value table: a test on the normalised name and the formula for parameters that
// pass it. The formula depends on time and phase alone, so no state is carried from one report to
// the next.
struct Model {
  // Matches a parameter name (upper-cased, blanks removed).
  std::function<bool(const std::string&)> matches;
  // Value at t seconds since the stream started; `phase` differs per parameter.
  std::function<Json(double t, double phase)> value;
};

// Matches the part anywhere in the name, so a short part catches many names; the order of the
// table decides between rules that both match.
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The order of the entries is part of the logic, because send_report takes the first one that
// matches. INTAKEAIRTEMP has to meet the intake temperature rule before the plain INTAKE rule,
// which would give it a pressure-like value around 33. In the same way RAILFUELPRESSURE is caught
// by RAIL before FUELP. Put a narrower rule ahead of the wider one.
const std::vector<Model>& models() {
  // Built once, on the first call, and returned by reference. send_report calls models() several
  // times for one search and compares the iterators, which is valid only because they all belong
  // to this same vector.
  static const std::vector<Model> m = {
      {[](const std::string& n) { return has(n, "RPM"); },
       [](double t, double p) { return Json(static_cast<int>(std::lround(800 + 25 * wobble(t, 3.0, p)))); }},
      {[](const std::string& n) { return has(n, "OIL"); },
       [](double t, double p) { return Json(round_to(warm(t, 40, 95, 150) + 0.3 * wobble(t, 20, p), 1)); }},
      {[](const std::string& n) { return has(n, "COOL") || has(n, "COLTMP") || n == "ECT"; },
       [](double t, double p) { return Json(round_to(warm(t, 40, 90, 90) + 0.2 * wobble(t, 15, p), 1)); }},
      {[](const std::string& n) { return has(n, "SPEED") || n == "SPD" || n == "VSS"; },
       [](double, double) { return Json(0); }},
      {[](const std::string& n) { return has(n, "VOLT") || has(n, "BATT") || has(n, "CNTMDVOL"); },
       [](double t, double p) { return Json(round_to(14.1 + 0.05 * wobble(t, 7, p), 2)); }},
      {[](const std::string& n) { return has(n, "LOAD") || has(n, "ENGLD"); },
       [](double t, double p) { return Json(round_to(21 + 1.5 * wobble(t, 5, p), 1)); }},
      {[](const std::string& n) { return has(n, "AMB"); },
       [](double t, double p) { return Json(round_to(28 + 0.2 * wobble(t, 60, p), 1)); }},
      {[](const std::string& n) { return (has(n, "INTAKE") && has(n, "TEMP")) || has(n, "INTTMP") || n == "IAT"; },
       [](double t, double p) { return Json(round_to(warm(t, 30, 42, 300) + 0.3 * wobble(t, 11, p), 1)); }},
      {[](const std::string& n) { return has(n, "INTAKE") || has(n, "INTPRS") || n == "MAP"; },
       [](double t, double p) { return Json(static_cast<int>(std::lround(33 + 1.5 * wobble(t, 4, p)))); }},
      {[](const std::string& n) {
         return has(n, "MAF") || has(n, "MASSAIR") || has(n, "FLOWRATE") || has(n, "MSFLRT");
       },
       [](double t, double p) { return Json(round_to(3.6 + 0.2 * wobble(t, 3.5, p), 2)); }},
      {[](const std::string& n) { return has(n, "THR") || has(n, "THROTTLE"); },
       [](double t, double p) { return Json(round_to(14.5 + 0.4 * wobble(t, 9, p), 1)); }},
      {[](const std::string& n) { return has(n, "TIMING") || has(n, "TMADV"); },
       [](double t, double p) { return Json(round_to(10 + 1.5 * wobble(t, 2.5, p), 1)); }},
      {[](const std::string& n) { return has(n, "FUELLEVEL") || has(n, "FLLVL"); },
       [](double t, double p) { return Json(round_to(62.4 - t / 3600.0 + 0.1 * wobble(t, 40, p), 1)); }},
      {[](const std::string& n) { return has(n, "RAIL") || has(n, "FRLDSL"); },
       [](double t, double p) { return Json(static_cast<int>(std::lround(28000 + 600 * wobble(t, 6, p)))); }},
      {[](const std::string& n) { return has(n, "FUELP") || has(n, "FULPRS"); },
       [](double t, double p) { return Json(static_cast<int>(std::lround(380 + 6 * wobble(t, 6, p)))); }},
      {[](const std::string& n) { return has(n, "O2") || has(n, "OXYGEN"); },
       [](double t, double p) { return Json(round_to(0.45 + 0.35 * std::sin(2 * M_PI * t / 1.2 + p), 3)); }},
      {[](const std::string& n) { return has(n, "STFT") || has(n, "LTFT") || has(n, "TRIM"); },
       [](double t, double p) { return Json(round_to(1.5 * wobble(t, 8, p), 1)); }},
      {[](const std::string& n) { return has(n, "CATALYST") || has(n, "CTB"); },
       [](double t, double p) {
         // Starts at 60 and approaches 420. After one time constant, 240 s, the curve stands at
         // 420 - 360 / e, about 288, before the wobble of at most 4 is added. lround makes the
         // JSON value an integer.
         return Json(static_cast<int>(std::lround(warm(t, 60, 420, 240) + 4 * wobble(t, 13, p))));
       }},
  };
  return m;
}

// Brings spellings together for the model search: "Engine_Oil Temp" becomes "ENGINEOILTEMP".
// Underscores go as well as blanks, so the parts in the table must be upper case and contain
// neither. The result is used for matching only; reports keep the configured name as the key.
QString normalised(const std::string& name) {
  QString n = QString::fromStdString(name).toUpper();
  n.remove(QLatin1Char(' '));
  n.remove(QLatin1Char('_'));
  return n;
}

// Streams by timer: a start request fills names_, and each tick builds one report from that list
// and the clock. Whether timer_ is active is the only record of a stream being in progress, so
// start and stop both ask it.
class SimLive : public SimFeature {
 public:
  void add_options(QCommandLineParser& parser) override {
    parser.addOption({"live-rate", "Live data reports per second while streaming (default 5).", "N", "5"});
  }

  // Prepares the interval, the tick handler and the clock, but leaves the timer stopped; the
  // stream begins with the first live data request.
  void configure(const QCommandLineParser& parser, SimContext& ctx) override {
    SimFeature::configure(parser, ctx);
    bool ok = false;
    const double rate = parser.value("live-rate").toDouble(&ok);
    // Text that is not a number, zero and negative values fall back to 5 reports per second;
    // higher rates are capped at 100.
    rate_ = ok && rate > 0 ? std::min(rate, 100.0) : 5.0;
    // A rate of 5 gives 200 ms and the cap of 100 gives 10 ms. Without the cap a very high rate
    // would round to an interval of 0, and the timer would fire whenever the event loop is free.
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / rate_)));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { send_report(); });
    // The engine runs (and warms up) from the simulator's start, whether or not
    // anyone is watching.
    clock_.start();
  }

  // A command that lacks TYP or CMD matches none of the tests and is ignored.
  void on_app_command(const Json& command) override {
    const auto typ = int_field(command, "TYP");
    const auto cmd = int_field(command, "CMD");
    if (typ == 1 && cmd == 2) start();
    if (typ == 1 && cmd == 3) stop();
    if (typ == 2 && cmd == 1) log_outputs(command);
  }

 private:
  // Reads the files again on every request, so a changed config.json or ecu_info.json takes effect
  // at the next request, even in the middle of a stream. A running timer is left alone and keeps
  // its rhythm.
  void start() {
    names_ = supported_names();
    if (!timer_.isActive()) {
      ctx_->log(QStringLiteral("live data request: streaming %1 parameter(s) at %2/s").arg(names_.size()).arg(rate_));
      timer_.start();
    } else {
      ctx_->log(QStringLiteral("live data request while streaming: %1 parameter(s)").arg(names_.size()));
    }
    // The first report goes out at once instead of one interval later. A repeated request also
    // gets one immediately, in addition to the timed ones.
    send_report();
  }

  // A stop command without a running stream does nothing and logs nothing here. The clock goes on,
  // so a later stream continues the warm-up instead of restarting it.
  void stop() {
    if (!timer_.isActive()) return;
    timer_.stop();
    ctx_->log(QStringLiteral("stop command: live data stream stopped"));
  }

  // Names of config.json live_page.sensors that LIVE_PIDS marks as supported, in
  // the order of the configuration.
  std::vector<std::string> supported_names() const {
    const QDir dir(ctx_->config_dir());
    QString error;
    const auto config = read_json_object(dir.filePath("config.json"), &error);
    if (!config) {
      // With an empty list the stream still starts and sends reports whose DATA is an empty
      // object.
      ctx_->log(QStringLiteral("live data: cannot read config.json: %1").arg(error));
      return {};
    }
    // Without a readable ecu_info.json the list of marks stays empty, so no parameter counts as
    // supported. Unlike a problem with config.json, this is not logged.
    const auto ecu = read_json_object(dir.filePath("ecu_info.json"));
    std::vector<std::pair<std::string, Json>> pids;
    if (ecu) pids = live_pids(*ecu);
    std::vector<std::string> names;
    for (const Json& entry : live_sensor_entries(*config)) {
      const std::string name = text_member(entry, "name");
      if (name.empty()) continue;
      // The names must agree exactly, including case and blanks; normalised() plays no part here.
      // A parameter without an entry counts as unsupported.
      const auto it = std::find_if(pids.begin(), pids.end(), [&](const auto& p) { return p.first == name; });
      if (it == pids.end()) continue;
      const Json& v = it->second;
      // Accepts any non-zero number, true, or exactly the string "1". Other strings such as
      // "true", and null, mean unsupported.
      const bool supported = (v.is_number() && v.get<double>() != 0) || (v.is_boolean() && v.get<bool>()) ||
                             (v.is_string() && v.get<std::string>() == "1");
      // A name configured twice is taken once, at its first position, since the report can hold
      // only one value per key.
      if (supported && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
  }

  void send_report() {
    // Seconds since configure started the clock, not since the live data request.
    const double t = clock_.elapsed() / 1000.0;
    Json data = Json::object();
    for (size_t i = 0; i < names_.size(); ++i) {
      const std::string& name = names_[i];
      // Shifts each parameter by 0.7 rad against the one before it, so two parameters with the
      // same model do not move in step: the third name gets 1.4. The phase follows the position in
      // names_, so it can change when the list does.
      const double phase = 0.7 * static_cast<double>(i);
      const std::string n = normalised(name).toStdString();
      const auto model = std::find_if(models().begin(), models().end(), [&](const Model& m) { return m.matches(n); });
      if (model != models().end()) {
        data[name] = model->value(t, phase);
      } else {
        // A name that no model knows still gets a moving value, between 40 and 60 with a period of
        // 10 s.
        data[name] = round_to(50 + 10 * std::sin(2 * M_PI * t / 10.0 + phase), 1);
      }
    }
    ctx_->publish_app(Json{{"TYP", 1}, {"CMD", 2}, {"DATA", data}});
  }

  // Looks for the object DATA.params.DO and checks the type at each level, so a command of another
  // shape ends in a log line. The pointer refers into `command` and is valid only during this
  // call.
  void log_outputs(const Json& command) const {
    const Json* dos = nullptr;
    auto data = command.find("DATA");
    if (data != command.end() && data->is_object()) {
      auto params = data->find("params");
      if (params != data->end() && params->is_object()) {
        auto d = params->find("DO");
        if (d != params->end() && d->is_object()) dos = &*d;
      }
    }
    if (!dos) {
      ctx_->log(QStringLiteral("output states command without states"));
      return;
    }
    QStringList on;
    for (auto it = dos->begin(); it != dos->end(); ++it) {
      const Json& v = it.value();
      // Only non-zero numbers and true count as on; the string "1", accepted as a mark in
      // LIVE_PIDS, does not count here.
      if ((v.is_number() && v.get<double>() != 0) || (v.is_boolean() && v.get<bool>()))
        on << QString::fromStdString(it.key());
    }
    // States of A: 1, B: 0 and C: true are logged as "outputs on: A C (2 of 3)". All three values
    // go into one arg() call, so a "%2" inside an output name is not replaced by a later value.
    ctx_->log(QStringLiteral("outputs on: %1 (%2 of %3)")
                  .arg(on.isEmpty() ? QStringLiteral("none") : on.join(QLatin1Char(' ')), QString::number(on.size()),
                       QString::number(dos->size())));
  }

  // Reports per second, above 0 and at most 100 after configure.
  double rate_ = 5.0;
  QTimer timer_;
  QElapsedTimer clock_;
  // The parameters of the current stream in configuration order, without duplicates; replaced as a
  // whole by each start.
  std::vector<std::string> names_;
};

}  // namespace
}  // namespace diag::sim

using diag::sim::SimLive;
DIAG_SIM_FEATURE(SimLive);
