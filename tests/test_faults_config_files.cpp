// Damaged device files at start-up: config.json, ecu_info.json, version.json and
// log.json truncated, empty, not JSON, of the wrong types, missing, or a FIFO.
// The real start-up (run_frontend, on a private broker) must bring the window up,
// reach the Home page on the first ECU report and keep every page and the login
// usable, with the defaults where a file gave nothing. Then every file at once a
// FIFO, a link to /dev/zero or a file beyond the readers' bound, in a child
// process, which such a file could stall or kill.
#include "test_faults_common.h"

#include "pages/dynamic_sensor_loader.h"
#include "support/modal_boxes.h"
#include "support/unusual_files.h"
#include "widgets/busy_overlay.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace diag;
using diag::test::BusProbe;
using diag::test::LogCapture;
using diag::test::ModalBoxes;
using diag::test::SpecialFile;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

const std::string ECU_PRESENT = R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})";

// A FIFO stands for the files that are no files: it is the one that stalled a
// reader for good, and the others (a device, a file beyond the bound) meet the
// same refusal, which the child test below runs through the start-up.
enum class Fault { Truncated, Empty, NotJson, WrongTypes, Missing, Fifo };

QByteArray damaged(const QByteArray& good, Fault fault, const QByteArray& wrong_types) {
  switch (fault) {
    case Fault::Truncated: return good.left(good.size() / 2);
    case Fault::Empty: return QByteArray();
    case Fault::NotJson: return QByteArrayLiteral("this is not JSON\n\x01\x02");
    case Fault::WrongTypes: return wrong_types;
    case Fault::Missing:
    case Fault::Fifo: return QByteArray();
  }
  return QByteArray();
}

template <typename W>
W* find(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* w = top->findChild<W*>(name)) return w;
  return nullptr;
}

QString current_page() {
  auto* stack = find<QStackedWidget>("stackedWidget");
  return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
}

}  // namespace

class TestFaultsConfigFiles : public QObject {
  Q_OBJECT
 private slots:
  void start_up_with_a_damaged_file_data();
  // Rows: each of the four files damaged in each of six ways.
  void start_up_with_a_damaged_file();
  void child_starts_with_every_file_special_data();
  void child_starts_with_every_file_special();
};

void TestFaultsConfigFiles::start_up_with_a_damaged_file_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("fault");
  QTest::addColumn<QByteArray>("wrong_types");
  const struct {
    const char* file;
    QByteArray wrong_types;
  } files[] = {
      {"config.json",
       R"({"can_port": [1], "show_dtc": "all", "live_page": {"sensors": {"RPM": 1}}, "Mahindra": {"sensors": "x"}})"},
      {"ecu_info.json", R"({"ECU_INFO": ["CVN"], "LIVE_PIDS": [1, 0, 1]})"},
      {"version.json", R"({"SVER": 142})"},
      {"log.json", R"({"usr": ["technician"], "pss": 5})"},
  };
  const struct {
    Fault fault;
    const char* name;
  } faults[] = {{Fault::Truncated, "truncated"},    {Fault::Empty, "empty"},     {Fault::NotJson, "not JSON"},
                {Fault::WrongTypes, "wrong types"}, {Fault::Missing, "missing"}, {Fault::Fifo, "FIFO"}};
  for (const auto& f : files)
    for (const auto& k : faults)
      QTest::addRow("%s %s", f.file, k.name) << QString::fromLatin1(f.file) << int(k.fault) << f.wrong_types;
}

void TestFaultsConfigFiles::start_up_with_a_damaged_file() {
  QFETCH(QString, file);
  QFETCH(int, fault);
  QFETCH(QByteArray, wrong_types);
  const auto kind = static_cast<Fault>(fault);

  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  const QString relative = QStringLiteral("configs/") + file;
  const QString path = dev.root() + "/" + relative;
  if (kind == Fault::Missing)
    QVERIFY(QFile::remove(path));
  else if (kind == Fault::Fifo)
    QVERIFY(test::place_special_file(path, SpecialFile::Fifo));
  else
    dev.write(relative, damaged(dev.read(relative), kind, wrong_types));
  const test::FifoWatch watch(kind == Fault::Fifo ? QStringList{path} : QStringList{});
  BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());

  // What the user can reach with this file damaged.
  // (an ECU_INFO of the wrong kind still opens the page, with the rows unchanged)
  const bool info_reachable = file != "ecu_info.json" || kind == Fault::WrongTypes;
  const bool login_accepted = file != "log.json" && !(file == "config.json" && kind != Fault::WrongTypes);

  LogCapture log;
  QStringList trail;  // the pages the script saw, for the failure message
  QString failure;
  int step = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer script;
  auto fail = [&](const QString& why) {
    failure = why;
    script.stop();
    std::raise(SIGTERM);
  };
  auto tap_row = [](int row) {
    auto* list = find<QListWidget>("listWidget");
    emit list->itemClicked(list->item(row));
  };
  // Warnings of the login are answered (rejected) from a timer of their own: the
  // script's timer does not fire again while its own step waits in the box.
  ModalBoxes boxes;
  boxes.on_box = [&](const ModalBoxes::Box& box) { trail << "box: " + box.text; };
  QObject::connect(&script, &QTimer::timeout, [&] {
    if (clock.elapsed() > 20000) return fail(QStringLiteral("stuck at step %1").arg(step));
    const QString page = current_page();
    if (trail.isEmpty() || trail.last() != page) trail << page;
    switch (step) {
      case 0:  // the window is up and the bus client listens
        if (page == "page" && log.contains(QStringLiteral("[State] CONNECTED → Ready to receive messages..."))) {
          peer.publish(msg::TOPIC_APP_RESP, ECU_PRESENT);
          step = 1;
        }
        break;
      case 1:  // the first report opens the Home page and navigation
        if (page == "page_2" && find<QPushButton>("btnSetting")->isEnabled()) {
          tap_row(1);
          if (current_page() != "page_3") return fail("Live page not shown");
          tap_row(3);
          if (current_page() != (info_reachable ? "page_5" : "page_3"))
            return fail("Information page: " + current_page());
          if (info_reachable) {
            const QString version = find<QLabel>("label_8")->text();
            const QString expected = file == "version.json" ? QStringLiteral("N/A") : QStringLiteral("1.4.2");
            if (version != expected) return fail("software version shown: " + version);
          }
          find<QPushButton>("btnSetting")->click();
          if (current_page() != "page_7") return fail("Login page not shown");
          find<QLineEdit>("ltdUsername")->setText("technician");
          find<QLineEdit>("ltdPassword")->setText("fault-test");
          step = 2;
          QTest::mouseClick(find<QPushButton>("btnlogin"), Qt::LeftButton);
          step = 3;
        }
        break;
      case 3:
        if (current_page() != (login_accepted ? "page_6" : "page_7")) return fail("after login: " + current_page());
        // Last: a DTC read keeps navigation closed while it waits.
        tap_row(2);
        if (current_page() != "page_4") return fail("DTC page not shown");
        script.stop();
        std::raise(SIGTERM);
        break;
    }
  });
  script.start(20);
  auto* app = static_cast<QApplication*>(QCoreApplication::instance());
  const int rc = run_frontend(*app, dev.paths(), "127.0.0.1", broker.port());

  QVERIFY2(failure.isEmpty(), qPrintable(failure + " | pages: " + trail.join(" > ") +
                                         " | log: " + log.lines().mid(log.lines().size() - 12).join(" / ")));
  QCOMPARE(step, 3);
  QCOMPARE(rc, 0);
  QVERIFY(log.contains(QStringLiteral("Loading closed.")));
  QCOMPARE(watch.opened(), 0);
}

void TestFaultsConfigFiles::child_starts_with_every_file_special_data() {
  QTest::addColumn<int>("kind");
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
    QTest::newRow(test::special_file_name(kind)) << int(kind);
}

void TestFaultsConfigFiles::child_starts_with_every_file_special() {
  QFETCH(int, kind);
  const auto special = static_cast<SpecialFile>(kind);
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  QStringList files;
  for (const char* file : {"config.json", "ecu_info.json", "version.json", "log.json"}) {
    files << dev.root() + "/configs/" + file;
    QVERIFY(test::place_special_file(files.last(), special));
  }
  const test::FifoWatch watch(special == SpecialFile::Fifo ? files : QStringList{});
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
  QVERIFY(probe.wait_connected());

  faults::Frontend ui(dev.root(), broker.port());
  QVERIFY(ui.started());
  QVERIFY2(faults::wait_connected(probe), ui.output().right(2000).constData());
  // The GUI thread is through start-up and routes: the first report closes the
  // Connecting overlay.
  BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, ECU_PRESENT));
  QVERIFY2(ui.wait_for_output("Loading closed."), ui.output().right(2000).constData());
  QVERIFY(ui.running());
  QCOMPARE(watch.opened(), 0);
  const QString refusal = test::special_file_refusal(special);
  QVERIFY(ui.output().contains(
      QStringLiteral("[SettingsPage] ⚠️ Start-up without config.json (%1 %2)").arg(files[0], refusal).toUtf8()));
  QVERIFY(ui.output().contains(
      QStringLiteral("[SettingsPage] ⚠️ Start-up without ecu_info.json (%1 %2)").arg(files[1], refusal).toUtf8()));

  ::kill(static_cast<pid_t>(ui.pid()), SIGTERM);
  QVERIFY(ui.wait_finished(5000));
  QCOMPARE(ui.exit_status(), QProcess::NormalExit);
  QCOMPARE(ui.exit_code(), 0);
  for (const QString& f : files) QVERIFY(test::special_file_in_place(f, special));
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, faults::FRONTEND_CHILD)) return faults::run_frontend_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsConfigFiles test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_faults_config_files.moc"
