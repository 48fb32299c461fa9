// diag-sim: bench simulator of the diagnostic and update services.
#include "sim.h"

#include "bus/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <mosquitto.h>

#include <csignal>
#include <cstdio>
#include <map>

namespace diag::sim {
namespace {

// A function-local static is built on first use, so registrations made during static
// initialisation find a ready map whatever the order of the source files. std::map sorts its keys,
// so features are created in name order.
std::map<std::string, FeatureFactory>& registry() {
  static std::map<std::string, FeatureFactory> r;
  return r;
}

// Also serves as mosquitto's user pointer, through which on_message reaches the features, so it
// must outlive the client.
struct App {
  std::vector<std::unique_ptr<SimFeature>> features;
  mosquitto* m = nullptr;
};

void on_connect(mosquitto* m, void*, int rc) {
  if (rc != 0) {
    std::fprintf(stdout, "[sim] broker refused the connection (%d)\n", rc);
    std::fflush(stdout);
    return;
  }
  // The client uses a clean session, so the broker drops its subscriptions on a disconnect;
  // subscribing here restores them on each reconnect.
  mosquitto_subscribe(m, nullptr, msg::TOPIC_APP_CMD, 1);
  mosquitto_subscribe(m, nullptr, msg::TOPIC_FOTA_CMD, 1);
  std::fprintf(stdout, "[sim] connected to the broker\n");
  std::fflush(stdout);
}

// Runs on mosquitto's network thread. Topic and payload are copied because the library frees the
// message after the callback returns, possibly before the queued lambda runs.
void on_message(mosquitto*, void* user, const mosquitto_message* message) {
  auto* app = static_cast<App*>(user);
  const std::string topic = message->topic;
  const std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
  // Hand over to the main thread, where the features and their timers live.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [app, topic, payload] {
        auto parsed = parse_json(payload);
        if (!parsed) {
          std::fprintf(stdout, "[sim] ignoring a payload that is not JSON on %s\n", topic.c_str());
          std::fflush(stdout);
          return;
        }
        // No feature consumes a command: each one sees it and picks out what it handles.
        for (auto& f : app->features) {
          if (topic == msg::TOPIC_APP_CMD) f->on_app_command(*parsed);
          if (topic == msg::TOPIC_FOTA_CMD) f->on_fota_command(*parsed);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace

// A second registration under the same name replaces the first. The result lets DIAG_SIM_FEATURE
// initialise a static with the call, which makes it run before main().
bool register_feature(const char* name, FeatureFactory factory) {
  registry()[name] = std::move(factory);
  return true;
}

void SimContext::publish_app(const Json& message) const { publish_raw(msg::TOPIC_APP_RESP, to_wire(message)); }
void SimContext::publish_fota(const Json& reply) const { publish_raw(msg::TOPIC_FOTA_RESP, to_wire(reply)); }

// QoS 0 and not retained: a front-end that is not subscribed at that moment misses the message.
void SimContext::publish_raw(const std::string& topic, const std::string& payload) const {
  mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false);
}

void SimContext::log(const QString& line) const {
  std::fprintf(stdout, "[sim] %s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace diag::sim

int main(int argc, char** argv) {
  using namespace diag::sim;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("diag-sim");

  QCommandLineParser parser;
  parser.setApplicationDescription("Bench simulator of the diagnostic and update services.");
  parser.addHelpOption();
  parser.addOption({"host", "Broker host.", "host", "127.0.0.1"});
  parser.addOption({"port", "Broker port.", "port", "1883"});
  parser.addOption({"config-dir", "Directory with config.json and ecu_info.json.", "dir", "/opt/pro/configs"});

  App state;
  for (auto& [name, factory] : registry()) state.features.push_back(factory());
  for (auto& f : state.features) f->add_options(parser);
  // Options must be added before this call, which ends the program on an unknown one or on --help.
  parser.process(app);

  mosquitto_lib_init();
  state.m = mosquitto_new(nullptr, true, &state);
  mosquitto_connect_callback_set(state.m, on_connect);
  mosquitto_message_callback_set(state.m, on_message);

  SimContext ctx(state.m, QDir(parser.value("config-dir")).absolutePath());
  // Done before connecting, so that ctx_ is set before a command can arrive.
  for (auto& f : state.features) f->configure(parser, ctx);

  const QByteArray host = parser.value("host").toUtf8();
  const int port = parser.value("port").toInt();
  // Wait for the broker; after the first connection the loop reconnects by itself.
  while (mosquitto_connect(state.m, host.constData(), port, 30) != MOSQ_ERR_SUCCESS) {
    ctx.log(QStringLiteral("waiting for the broker at %1:%2").arg(QString::fromUtf8(host)).arg(port));
    QThread::sleep(1);
  }
  mosquitto_loop_start(state.m);

  std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  const int rc = app.exec();
  mosquitto_disconnect(state.m);
  // Without force this waits for the network thread to end, which needs the disconnect first.
  mosquitto_loop_stop(state.m, false);
  mosquitto_destroy(state.m);
  mosquitto_lib_cleanup();
  return rc;
}
