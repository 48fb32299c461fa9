// The update service: answers the update check with the versions and the list of
// changes, plays a download in steps (or stalls, or fails), and answers install and
// discard. Every reply and its timing is chosen on the command line.
#include "bus/messages.h"
#include "common/json_fields.h"
#include "settings/config_files.h"
#include "sim.h"

#include <QTimer>

namespace diag::sim {
namespace {

// A status option: a whole number, or "silent" for no reply at all.
std::optional<int> status_option(const QCommandLineParser& parser, const QString& name, SimContext& ctx) {
  // An empty result means "silent", which the reply methods check before they build a message. Any
  // whole number is passed on without a range check; other text is logged and replaced by the
  // success status, so a typing error does not turn into silence.
  const QString value = parser.value(name);
  if (value == QStringLiteral("silent")) return std::nullopt;
  bool ok = false;
  const int status = value.toInt(&ok);
  if (!ok) {
    ctx.log(QStringLiteral("--%1 %2 is neither a number nor \"silent\"; using 200").arg(name, value));
    return msg::ECODE_SUCCESS;
  }
  return status;
}

// A missing or unreadable version.json and an empty SVER both lead to 1.0.0, so the update check
// has a version to start from.
std::string installed_version(const SimContext& ctx) {
  const auto v = read_json_object(ctx.config_dir() + "/version.json");
  const std::string sver = v ? text_member(*v, "SVER") : std::string();
  return sver.empty() ? std::string("1.0.0") : sver;
}

// Raises the second part and sets the third to 0: "1.4.7" becomes "1.5.0". Only the second part
// has to be a number, so "v1.2" becomes "v1.3.0".
std::string next_minor(const std::string& version) {
  const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'));
  bool ok = false;
  // With a single part, as in "2" or an empty version, `ok` stays false and the fixed "1.1.0" is
  // returned.
  const int minor = parts.size() > 1 ? parts[1].toInt(&ok) : 0;
  if (!ok) return "1.1.0";
  return QStringLiteral("%1.%2.0").arg(parts[0]).arg(minor + 1).toStdString();
}

// Check, install and discard each get one delayed reply, while a download is driven by a repeating
// timer that sends one reply per tick. The options are turned into members once, in configure, and
// the handlers read only those.
class SimUpdate : public SimFeature {
 public:
  void add_options(QCommandLineParser& parser) override {
    parser.addOption({"cur-ver",
                      "Update check: installed version (\"\" for none; default: SVER of version.json, else 1.0.0).",
                      "version"});
    parser.addOption(
        {"new-ver", "Update check: version offered (\"\" for none; default: the next minor version).", "version"});
    parser.addOption({"changelog", "Update check: list of changes, separated by ';'.", "items",
                      "Faster DTC reading;More live parameters;Fixes"});
    parser.addOption({"changelog-text", "Update check: the changes as a single text (instead of a list).", "text"});
    parser.addOption(
        {"check-status", "Update check: reply status (200, 201, 303, 304, 305, ...) or \"silent\".", "status", "200"});
    parser.addOption({"reply-ms", "Delay before each reply of the update service, in ms.", "ms", "300"});
    parser.addOption({"download-steps", "Download: number of progress replies up to complete.", "n", "5"});
    parser.addOption({"download-step-ms", "Download: time between progress replies, in ms.", "ms", "600"});
    parser.addOption({"download-total", "Download: total amount reported.", "n", "1000"});
    parser.addOption({"download-stall-at", "Download: stop replying after N progress replies.", "n"});
    parser.addOption({"download-fail", "Download: fail half-way with this status.", "status"});
    parser.addOption({"download-no-amounts", "Download: one completion reply without dw_per / total_dw."});
    parser.addOption({"install-status", "Install: reply status or \"silent\".", "status", "200"});
    parser.addOption({"discard-status", "Discard: reply status or \"silent\".", "status", "200"});
  }

  void configure(const QCommandLineParser& parser, SimContext& ctx) override {
    ctx_ = &ctx;
    // By default the offer matches the device: the installed version is what
    // version.json says, the offered one the next minor release.
    cur_ver_ = parser.isSet("cur-ver") ? parser.value("cur-ver").toStdString() : installed_version(ctx);
    // Needs cur_ver_ to be set already, as the default offer is derived from it. isSet tells an
    // option given as "" from one left out: an empty --new-ver stays empty, while an empty
    // --cur-ver leads to the offer 1.1.0.
    new_ver_ = parser.isSet("new-ver") ? parser.value("new-ver").toStdString() : next_minor(cur_ver_);
    if (parser.isSet("changelog-text")) {
      chang_ = parser.value("changelog-text").toStdString();
    } else {
      // chang_ is either a JSON string or a JSON array, and reply_version sends it as it is.
      chang_ = Json::array();
      const QString items = parser.value("changelog");
      // Splitting an empty string would give one empty item; the check keeps the list empty
      // instead.
      if (!items.isEmpty()) {
        for (const QString& item : items.split(QLatin1Char(';'))) chang_.push_back(item.toStdString());
      }
    }
    check_status_ = status_option(parser, "check-status", ctx);
    install_status_ = status_option(parser, "install-status", ctx);
    discard_status_ = status_option(parser, "discard-status", ctx);
    reply_ms_ = std::max(0, parser.value("reply-ms").toInt());
    // At least 1, because the amounts are divided by steps_. Text that is not a number reads as 0
    // and is raised to 1 as well.
    steps_ = std::max(1, parser.value("download-steps").toInt());
    step_ms_ = std::max(1, parser.value("download-step-ms").toInt());
    total_ = std::max(1, parser.value("download-total").toInt());
    // -1 means no stall, while 0 is a real setting that stalls before the first progress reply.
    stall_at_ = parser.isSet("download-stall-at") ? parser.value("download-stall-at").toInt() : -1;
    if (parser.isSet("download-fail")) fail_status_ = parser.value("download-fail").toInt();
    no_amounts_ = parser.isSet("download-no-amounts");
    download_.setInterval(step_ms_);
    connect(&download_, &QTimer::timeout, this, [this] { download_step(); });
  }

  void on_fota_command(const Json& command) override {
    if (int_field(command, "TYP") != 4) return;
    // A missing CMD becomes 0 and ends in the default branch without a reply.
    switch (int_field(command, "CMD").value_or(0)) {
      case 1: later([this] { reply_version(); }); break;
      // Does not go through later(): the first progress reply comes after one download step, not
      // after the reply delay.
      case 2: start_download(); break;
      case 3: later([this] { reply_status(3, install_status_, "install"); }); break;
      case 4: later([this] { reply_status(4, discard_status_, "discard"); }); break;
      default: break;
    }
  }

 private:
  template <typename F>
  void later(F f) {
    // One independent single shot per command, so a second request does not cancel the first. Its
    // context is this object, so nothing fires after the object is gone.
    QTimer::singleShot(reply_ms_, this, f);
  }

  void reply_version() {
    if (!check_status_) {
      ctx_->log("update check: staying silent");
      return;
    }
    Json reply = Json::object();
    reply["cmd"] = 1;
    reply["status"] = *check_status_;
    reply["cur_ver"] = cur_ver_;
    reply["new_ver"] = new_ver_;
    reply["chang"] = chang_;
    ctx_->publish_fota(reply);
    ctx_->log(QStringLiteral("update check: %1 -> %2, status %3")
                  .arg(QString::fromStdString(cur_ver_), QString::fromStdString(new_ver_))
                  .arg(*check_status_));
  }

  // Shared by install and discard, whose replies differ only in `cmd`, the status and the word in
  // the log.
  void reply_status(int cmd, const std::optional<int>& status, const char* what) {
    if (!status) {
      ctx_->log(QStringLiteral("%1: staying silent").arg(QString::fromUtf8(what)));
      return;
    }
    Json reply = Json::object();
    reply["cmd"] = cmd;
    reply["status"] = *status;
    ctx_->publish_fota(reply);
    ctx_->log(QStringLiteral("%1: status %2").arg(QString::fromUtf8(what)).arg(*status));
  }

  // A new download command (a retry) starts the download from the beginning.
  void start_download() {
    ctx_->log("download: started");
    sent_ = 0;
    // Starting a running timer restarts its interval, so a retry also gets a full step before its
    // first reply.
    download_.start();
  }

  // Each tick sends at most one reply. The checks go from the completion without amounts to the
  // stall, then the failure, then normal progress, and the first that applies wins. Every way to
  // end stops the timer.
  void download_step() {
    if (no_amounts_) {
      download_.stop();
      Json reply = Json::object();
      reply["cmd"] = 2;
      reply["status"] = 200;
      ctx_->publish_fota(reply);
      ctx_->log("download: complete (no amounts)");
      return;
    }
    // Tested before counting, so a value of 2 lets two replies out and stops on the third tick. A
    // value equal to or above the number of steps has no effect, because the download completes
    // first.
    if (stall_at_ >= 0 && sent_ >= stall_at_) {
      download_.stop();
      ctx_->log(QStringLiteral("download: stalled after %1 replies").arg(sent_));
      return;
    }
    ++sent_;
    Json reply = Json::object();
    reply["cmd"] = 2;
    // Whole-number division: with 5 steps, 5 / 2 is 2 and the third reply carries the failure.
    // With a single step the first reply already fails.
    if (fail_status_ && sent_ > steps_ / 2) {
      download_.stop();
      reply["status"] = *fail_status_;
      // Repeats the amount reached by the reply before: failing on the third of 5 steps with a
      // total of 1000 gives 1000 * 2 / 5 = 400.
      reply["dw_per"] = total_ * (sent_ - 1) / steps_;
      reply["total_dw"] = total_;
      ctx_->publish_fota(reply);
      ctx_->log(QStringLiteral("download: failed with status %1").arg(*fail_status_));
      return;
    }
    reply["status"] = 200;
    // Fractions are cut off: a total of 100 in 3 steps gives 33, 66 and 100.
    reply["dw_per"] = sent_ >= steps_ ? total_ : total_ * sent_ / steps_;
    reply["total_dw"] = total_;
    ctx_->publish_fota(reply);
    if (sent_ >= steps_) {
      download_.stop();
      ctx_->log("download: complete");
    }
  }

  std::string cur_ver_, new_ver_;
  Json chang_;
  // Empty means that no reply is sent for that command.
  std::optional<int> check_status_, install_status_, discard_status_;
  // Empty means that the download does not fail.
  std::optional<int> fail_status_;
  int reply_ms_ = 300;
  // sent_ counts the progress replies of the current download and returns to 0 with each download
  // command.
  int steps_ = 5, step_ms_ = 600, total_ = 1000, stall_at_ = -1, sent_ = 0;
  bool no_amounts_ = false;
  QTimer download_;
};

}  // namespace
}  // namespace diag::sim

using diag::sim::SimUpdate;
DIAG_SIM_FEATURE(SimUpdate);
