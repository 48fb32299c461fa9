// The process end of the front-end:
//  * SIGTERM ends it promptly with the bus disconnected cleanly (the broker logs
//    an orderly disconnect, not a lost connection);
//  * SIGKILL in the middle of a long run of Settings saves and availability syncs
//    never leaves config.json incomplete: it is always one whole file as one of
//    the two writers wrote it.
#include "test_faults_common.h"

#include "pages/info_page.h"
#include "settings/config_files.h"
#include "settings/settings.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/busy_overlay.h"
#include "widgets/navigation_gate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstdio>

using namespace diag;
using diag::test::BusProbe;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

constexpr const char* SAVE_LOOP_CHILD = "--save-loop-child";  // <root>
constexpr int SAVE_LOOPS = 1000;

// The child that saves: the Settings tables loaded from the sample files,
// then SAVE_LOOPS rounds of the real Save and the real start-up sync, each of
// which replaces config.json (indented by 2 and by 4).
int run_save_loop_child(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  set_log_sink([](const QString&) {});
  const DevicePaths paths = diag::test::device_paths_under(QString::fromLocal8Bit(argv[2]));
  QWidget window;
  Form form;
  setup_form(form, &window);
  NavigationGate gate(form);
  BusyOverlay busy(&window, form, gate);
  SettingsPage settings(form, busy);
  // As a run gets there: start-up, then the Settings page after the login.
  settings.onbootup(paths, [&] { fill_info_at_start(form, paths); });
  const auto config = read_json_object(paths.config_json);
  if (!config) return 3;
  load_can_settings(form, paths.config_json);
  load_dtc_settings(form, paths.config_json);
  settings.Rload_live_settings(*config);
  load_home_settings(form, *config);
  test::RecordingPublisher pub;
  for (int i = 0; i < SAVE_LOOPS; ++i) {
    if (!settings.save_all_settings(pub, paths)) return 4;
    if (!update_show_values(paths.config_json, paths.ecu_info_json)) return 5;
    pub.messages.clear();
    if (i == 0) {
      std::fputs("ready\n", stdout);
      std::fflush(stdout);
    }
  }
  std::fputs("done\n", stdout);
  return 0;
}

}  // namespace

class TestFaultsProcess : public QObject {
  Q_OBJECT
 private slots:
  void sigterm_ends_the_run_with_a_clean_disconnect();
  void sigkill_during_saves_leaves_a_whole_config();
};

void TestFaultsProcess::sigterm_ends_the_run_with_a_clean_disconnect() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
  QVERIFY(probe.wait_connected());
  faults::Frontend ui(dev.root(), broker.port());
  QVERIFY(ui.started());
  QVERIFY(faults::wait_connected(probe));

  // The front-end's connection is the one with its 60 s keep-alive.
  QFile log(broker.log_path());
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString before = QString::fromUtf8(log.readAll());
  const QRegularExpression connected(QStringLiteral(R"(New client connected from \S+ as (\S+) \(p\d, c\d, k60\))"));
  const QRegularExpressionMatch m = connected.match(before);
  QVERIFY2(m.hasMatch(), qPrintable(before));
  const QString id = m.captured(1);

  QElapsedTimer clock;
  clock.start();
  ::kill(static_cast<pid_t>(ui.pid()), SIGTERM);
  // The device's service manager gives it a second.
  QVERIFY(ui.wait_finished(1000));
  qInfo("SIGTERM to exit: %lld ms", clock.elapsed());
  QCOMPARE(ui.exit_status(), QProcess::NormalExit);
  QCOMPARE(ui.exit_code(), 0);

  const QString disconnected = QStringLiteral("Client %1 disconnected.").arg(id);
  QString after;
  auto logged = [&](const QString& line) {
    after += QString::fromUtf8(log.readAll());
    return (before + after).contains(line);
  };
  QTRY_VERIFY_WITH_TIMEOUT(logged(disconnected), 5000);
  QVERIFY2(!after.contains(QStringLiteral("Client %1 closed its connection").arg(id)), qPrintable(after));
  QVERIFY2(!after.contains(QStringLiteral("Client %1 has exceeded timeout").arg(id)), qPrintable(after));
}

void TestFaultsProcess::sigkill_during_saves_leaves_a_whole_config() {
  TempDevice dev;
  faults::install_samples(dev);
  const QString config_path = dev.paths().config_json;
  int killed_mid_run = 0;
  for (int round = 0; round < 20; ++round) {
    QProcess child;
    faults::start_child(child, SAVE_LOOP_CHILD, {dev.root()});
    QVERIFY(child.waitForStarted(5000));
    QByteArray out = faults::read_until(child, "ready", 20000);
    QVERIFY2(out.contains("ready"), qPrintable(QStringLiteral("round %1: exit %2").arg(round).arg(child.exitCode())));
    // A moment anywhere in the run of writes.
    QThread::msleep(QRandomGenerator::global()->bounded(5, 400));
    out += child.readAllStandardOutput();
    if (child.state() == QProcess::Running && !out.contains("done")) ++killed_mid_run;
    child.kill();
    QVERIFY(child.waitForFinished(5000));

    QFile f(config_path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("round %1: config.json is gone").arg(round)));
    const QByteArray bytes = f.readAll();
    const std::optional<Json> config = parse_json(bytes.toStdString());
    QVERIFY2(
        config && config->is_object(),
        qPrintable(
            QStringLiteral("round %1: not a JSON object: %2").arg(round).arg(QString::fromUtf8(bytes.right(200)))));
    // Whole, as one of the writers wrote it.
    QVERIFY2(bytes.toStdString() == to_file(*config, 2) || bytes.toStdString() == to_file(*config, 4),
             qPrintable(QStringLiteral("round %1").arg(round)));
    for (const char* key : {"can_port", "show_dtc", "live_page"}) QVERIFY(config->contains(key));
  }
  // The kills fell into the runs of writes, not after them.
  QVERIFY(killed_mid_run >= 15);
  const QStringList debris = QDir(dev.root() + "/configs").entryList({".config.json.*"}, QDir::Files | QDir::Hidden);
  qInfo("temporary files left by the kills: %lld", static_cast<long long>(debris.size()));
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, faults::FRONTEND_CHILD)) return faults::run_frontend_child(argc, argv);
  if (faults::is_child(argc, argv, SAVE_LOOP_CHILD)) return run_save_loop_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsProcess test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults_process.moc"
