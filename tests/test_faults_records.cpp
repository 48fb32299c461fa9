// Recordings and reports of the whole front-end (run_frontend, as main runs it, in a
// child process with the simulator as the diagnostic service), attacked the way a
// user or a clock can:
//  * an export with 205 older reports, a user's report-customer-signed.pdf and a
//    link beside them, with the clock set back an hour between exports: only the
//    oldest of the program's own earlier reports go;
//  * recordings made before and after the clock is set back an hour beside 198 of
//    an earlier run: none of this run's goes; no cell starts a formula, -5 stays;
//  * a sync held back while a recording is stopped, another started and the page
//    left: the window goes on at once, and every file ends whole;
//  * SIGKILL in the middle of exports: a report's name only ever holds a whole PDF.
// The child is linked with the test shim, which moves its clock and holds syncs.
#include "test_faults_common.h"

#include "common/json_text.h"
#include "records/dtc/report_writer.h"
#include "records/dtc/reports_panel.h"
#include "support/modal_boxes.h"
#include "support/os_shim.h"
#include "widgets/notice_box.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace diag;
using diag::test::start_simulator;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

constexpr const char* DRIVER_CHILD = "--records-driver-child";    // <scenario> <root> <port>
constexpr const char* EXPORT_LOOP_CHILD = "--export-loop-child";  // <root>
const QString VIN = QStringLiteral("MA3FXEB1S00123456");
const QString HOSTILE_NAME = QStringLiteral("=HYPERLINK(\"http://x\",\"y\")");

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QWidget* front_end_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))) return w;
  return nullptr;
}

// The steps of a scenario, run one after the other from a timer of the child's
// event loop; a step returns true when it is done. A box's own event loop runs the
// timer too: a step that opens one is not entered again meanwhile.
class Driver {
 public:
  using Step = std::function<bool()>;
  Driver(std::vector<std::pair<QString, Step>> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
    QTimer::singleShot(90000, [this] {
      say(QStringLiteral("failed at: ") + steps_[std::min(at_, steps_.size() - 1)].first);
      QCoreApplication::exit(3);
    });
  }

 private:
  void tick() {
    if (busy_ || at_ >= steps_.size()) return;
    busy_ = true;
    const bool done = steps_[at_].second();
    busy_ = false;
    if (!done) return;
    say(QStringLiteral("step: ") + steps_[at_].first);
    if (++at_ == steps_.size()) {
      say(QStringLiteral("driven"));
      QCoreApplication::exit(0);
    }
  }
  std::vector<std::pair<QString, Driver::Step>> steps_;
  size_t at_ = 0;
  bool busy_ = false;
  QTimer timer_;
};

struct Window {
  QWidget* window = nullptr;
  QStackedWidget* stack = nullptr;
  QListWidget* sidebar = nullptr;
  bool find() {
    window = front_end_window();
    if (!window) return false;
    stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    sidebar = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
    return stack && sidebar;
  }
  bool shows(const char* page) const { return stack->currentWidget()->objectName() == QLatin1String(page); }
  // A tap while navigation is still closed is ignored: tapped again until the page shows.
  bool go(int row, const char* page) {
    if (shows(page)) return true;
    if (sidebar->item(row)->flags() & Qt::ItemIsEnabled)
      QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(row)).center());
    return false;
  }
};

std::vector<std::pair<QString, Driver::Step>> report_steps(Window& w, test::ModalBoxes& boxes) {
  auto panel = [&w] { return w.window->findChild<ReportsPanel*>(); };
  auto export_once = [&w, &boxes, panel](long long clock_offset) {
    return [&w, &boxes, panel, clock_offset] {
      diag_shim_set_clock_offset(clock_offset);
      (void)boxes;
      QTest::mouseClick(panel()->export_button, Qt::LeftButton);
      // The box is an overlay over the panel; OK takes it away again.
      auto* box = panel()->findChild<NoticeBox*>();
      if (!box) return false;
      QString text = box->text();
      say(QStringLiteral("box: ") + text.replace(QLatin1Char('\n'), QLatin1Char('|')));
      QTest::mouseClick(box->buttons.at(0), Qt::LeftButton);
      return true;
    };
  };
  return {
      {QStringLiteral("the window"), [&w] { return w.find(); }},
      {QStringLiteral("the Information page"), [&w] { return w.go(3, "page_5"); }},
      {QStringLiteral("the Reports panel"),
       [&w, panel] {
         if (!panel())
           QTest::mouseClick(w.window->findChild<QPushButton*>(QStringLiteral("btnReports")), Qt::LeftButton);
         return panel() && panel()->isVisible();
       }},
      {QStringLiteral("the entry selected"),
       [panel] {
         QListView* list = panel()->history_list;
         if (list->model()->rowCount() < 1) return false;
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
         return panel()->export_button->isEnabled();
       }},
      {QStringLiteral("export"), export_once(0)},
      {QStringLiteral("export an hour back"), export_once(-3600)},
      {QStringLiteral("export an hour back again"), export_once(-3600)},
  };
}

std::vector<std::pair<QString, Driver::Step>> recording_steps(Window& w, test::BusProbe& peer) {
  struct State {
    QWidget* live = nullptr;
    QPushButton* record = nullptr;
    QDeadlineTimer until;
  };
  auto s = std::make_shared<State>();
  auto toggle = [s](const char* now_shows) {
    return [s, now_shows] {
      if (s->record->text() != QLatin1String(now_shows)) QTest::mouseClick(s->record, Qt::LeftButton);
      return s->record->text() == QLatin1String(now_shows);
    };
  };
  auto wait_ms = [s](int ms) {
    return [s, ms] {
      if (s->until.isForever()) s->until = QDeadlineTimer(ms);
      if (!s->until.hasExpired()) return false;
      s->until = QDeadlineTimer(QDeadlineTimer::Forever);
      return true;
    };
  };
  auto clock = [](long long offset) {
    return [offset] {
      diag_shim_set_clock_offset(offset);
      return true;
    };
  };
  s->until = QDeadlineTimer(QDeadlineTimer::Forever);
  return {
      {QStringLiteral("the window"), [&w] { return w.find(); }},
      {QStringLiteral("the Live page"), [&w] { return w.go(1, "page_3"); }},
      {QStringLiteral("the trend panel"),
       [s, &w] {
         s->live = w.stack->currentWidget();
         for (QLabel* value : s->live->findChildren<QLabel*>(QStringLiteral("liveValue")))
           if (!value->text().startsWith(QLatin1String("--"))) {
             QTest::mouseClick(value, Qt::LeftButton);
             s->record = s->live->findChild<QPushButton*>(QStringLiteral("btnRecord"));
             return s->record && s->record->isVisible();
           }
         return false;
       }},
      {QStringLiteral("record"), toggle("Stop")},
      {QStringLiteral("hostile values"),
       [&peer] {
         for (const Json& v : {Json("=cmd|' /C calc'!A0"), Json(-5), Json("@SUM(1+1)"), Json("+5"), Json(-12.5)})
           peer.publish(msg::TOPIC_APP_RESP,
                        to_wire(Json{{"TYP", 1}, {"CMD", 2}, {"DATA", {{"LOAD", v}, {"RPM", v}, {"ECT", -5}}}}));
         return true;
       }},
      {QStringLiteral("recorded a while"), wait_ms(700)},
      {QStringLiteral("stop"), toggle("Record")},
      {QStringLiteral("the clock an hour back"), clock(-3600)},
      {QStringLiteral("record again"), toggle("Stop")},
      {QStringLiteral("recorded again"), wait_ms(300)},
      {QStringLiteral("stop again"), toggle("Record")},
      {QStringLiteral("record a third time"), toggle("Stop")},
      {QStringLiteral("recorded a third time"), wait_ms(300)},
      {QStringLiteral("stop a third time"), toggle("Record")},
      // Syncs held back: the writer is caught in one when Stop is tapped.
      {QStringLiteral("record with syncs held"),
       [s] {
         diag_shim_hold_syncs("/recordings/live-");
         QTest::mouseClick(s->record, Qt::LeftButton);
         return s->record->text() == QLatin1String("Stop");
       }},
      {QStringLiteral("a sync waits"), [] { return diag_shim_syncs_waiting() >= 1; }},
      {QStringLiteral("stop while the sync waits"),
       [s] {
         QTest::mouseClick(s->record, Qt::LeftButton);
         return s->record->text() == QLatin1String("Record") && diag_shim_syncs_waiting() >= 1;
       }},
      {QStringLiteral("record while the last one closes"), toggle("Stop")},
      {QStringLiteral("leave the page while the sync waits"),
       [&w] { return w.go(0, "page_2") && diag_shim_syncs_waiting() >= 1 && diag_shim_sync_timeouts() == 0; }},
      {QStringLiteral("syncs let go"),
       [] {
         diag_shim_release_syncs();
         return true;
       }},
      {QStringLiteral("every file closed"),
       [] { return diag_shim_syncs_waiting() == 0 && diag_shim_sync_timeouts() == 0; }},
      {QStringLiteral("settled"), wait_ms(1500)},
  };
}

int run_driver_child(int argc, char** argv) {
  if (argc < 5) return 2;
  QApplication app(argc, argv);
  const QString scenario = QString::fromLocal8Bit(argv[2]);
  const DevicePaths paths = diag::test::device_paths_under(QString::fromLocal8Bit(argv[3]));
  const int port = std::atoi(argv[4]);
  test::ModalBoxes boxes(test::ModalBoxes::Otherwise::Ok);
  test::BusProbe peer(port, {});
  Window w;
  Driver driver(scenario == QLatin1String("reports") ? report_steps(w, boxes) : recording_steps(w, peer));
  // Our boxes are overlays, not modal boxes: look for them as the run goes.
  QTimer box_watch;
  box_watch.setInterval(20);
  QObject::connect(&box_watch, &QTimer::timeout, [] {
    QWidget* window = front_end_window();
    if (!window) return;
    for (NoticeBox* box : window->findChildren<NoticeBox*>()) {
      if (box->title() != QLatin1String("Recording stopped") || box->property("noted").toBool()) continue;
      box->setProperty("noted", true);
      say(QStringLiteral("unexpected box: ") + box->text());
    }
  });
  box_watch.start();
  const int rc = run_frontend(app, paths, "127.0.0.1", port);
  for (const auto& box : boxes.seen)
    if (box.title == QLatin1String("Recording stopped")) say(QStringLiteral("unexpected box: ") + box.text);
  return rc;
}

// Exports of one entry, one after the other, until killed.
int run_export_loop_child(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  const DevicePaths paths = diag::test::device_paths_under(QString::fromLocal8Bit(argv[2]));
  ReportWriter::Limits limits;
  limits.max_reports = 20;
  const ReportWriter writer(paths.reports_dir, paths.media_dir,
                            QString::fromLocal8Bit(argv[2]) + QStringLiteral("/no-mounts"), limits);
  ReportContent content;
  content.entry =
      make_history_entry(DtcEvent::Read, VehicleIdentity{VIN, QStringLiteral("EMS"), QStringLiteral("Maruti")},
                         {QStringLiteral("P0300")}, {}, {}, QDateTime::currentDateTimeUtc());
  for (int i = 0; i < 300; ++i) content.entry.stored << QStringLiteral("P%1").arg(1000 + i);
  for (int i = 0;; ++i) {
    if (!writer.write(content).ok()) return 4;
    if (i == 0) say(QStringLiteral("ready"));
  }
}

// Runs a driver child to its end; its output.
QByteArray run_child(const QString& scenario, const TempDevice& dev, int port) {
  QProcess ui;
  faults::start_child(ui, DRIVER_CHILD, {scenario, dev.root(), QString::number(port)});
  if (!ui.waitForStarted(5000)) return "not started";
  const QByteArray out = faults::read_until(ui, QByteArray(), 120000);
  if (ui.state() == QProcess::Running) ui.kill();
  ui.waitForFinished(10000);
  return out + ui.readAllStandardOutput() + "exit " + QByteArray::number(ui.exitCode()) + "\n";
}

void write_history_entry(const TempDevice& dev) {
  dev.write("history/dtc-history.jsonl", to_wire(Json{{"time", "2026-12-30T05:12:44Z"},
                                                      {"event", "read"},
                                                      {"vin", VIN.toStdString()},
                                                      {"ecu", "EMS"},
                                                      {"engine_type", "Maruti"},
                                                      {"stored", {"P0300"}},
                                                      {"pending", Json::array()},
                                                      {"permanent", Json::array()}})
                                             .append("\n")
                                             .c_str());
}

QStringList box_lines(const QByteArray& out) {
  QStringList boxes;
  for (const QByteArray& line : out.split('\n'))
    if (line.startsWith("box: ")) boxes << QString::fromUtf8(line.mid(5));
  return boxes;
}

// A cell that a spreadsheet would run: it starts like a formula and is no plain number.
bool formula_cell(const QString& cell) {
  if (cell.isEmpty() || !QStringLiteral("=+-@\t\r").contains(cell.front())) return false;
  return !QRegularExpression(QStringLiteral(R"(^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?$)")).match(cell).hasMatch();
}

}  // namespace

class TestFaultsRecords : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { qputenv("TZ", "UTC"); }
  void an_export_leaves_foreign_files_and_this_runs_reports();
  void recordings_survive_the_clock_set_back_and_hold_no_formulas();
  void sigkill_during_exports_leaves_only_whole_reports();
};

void TestFaultsRecords::an_export_leaves_foreign_files_and_this_runs_reports() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  write_history_entry(dev);
  // 205 reports of earlier runs dated ahead of the clock (copied from a device
  // whose clock ran fast), a user's file and a link that look like reports.
  const QString reports = dev.paths().reports_dir;
  QStringList ahead;
  for (int i = 0; i < 205; ++i) {
    ahead << QStringLiteral("report-%1-%2.pdf")
                 .arg(VIN,
                      QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 61).toString("yyyyMMdd-HHmmss"));
    dev.write("reports/" + ahead.last(), "%PDF earlier");
  }
  dev.write("reports/report-customer-signed.pdf", "%PDF signed by the customer");
  dev.write("elsewhere/contract.pdf", "%PDF the link's target");
  QVERIFY(QFile::link(dev.root() + "/elsewhere/contract.pdf", reports + "/report-" + VIN + "-20200101-000000.pdf"));

  QProcess sim;
  start_simulator(sim, broker.port(), dev.root() + "/configs");
  QVERIFY(sim.waitForStarted());
  const QByteArray out = run_child(QStringLiteral("reports"), dev, broker.port());
  sim.terminate();
  sim.waitForFinished(5000);
  QVERIFY2(out.contains("\ndriven\n") && out.endsWith("exit 0\n"), out.right(3000).constData());

  const QStringList boxes = box_lines(out);
  QCOMPARE(boxes.size(), 3);
  QStringList ours;
  for (const QString& box : boxes) {
    QVERIFY2(box.startsWith("Report saved to " + reports + "/report-" + VIN + "-"), qPrintable(box));
    ours << QFileInfo(box.section('|', 0, 0).mid(QStringLiteral("Report saved to ").size())).fileName();
  }
  // The three exports, the user's file and the link (with its target) stay; of
  // the 205 earlier reports the 8 oldest went to keep 200.
  QStringList expected =
      ahead.mid(8) + ours + QStringList{"report-customer-signed.pdf", "report-" + VIN + "-20200101-000000.pdf"};
  expected.sort();
  QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
           expected);
  QCOMPARE(dev.read("reports/report-customer-signed.pdf"), QByteArray("%PDF signed by the customer"));
  QCOMPARE(dev.read("elsewhere/contract.pdf"), QByteArray("%PDF the link's target"));
  QVERIFY(QFileInfo(reports + "/report-" + VIN + "-20200101-000000.pdf").isSymLink());
  for (const QString& n : ours) QVERIFY2(dev.read("reports/" + n).trimmed().endsWith("%%EOF"), qPrintable(n));
}

void TestFaultsRecords::recordings_survive_the_clock_set_back_and_hold_no_formulas() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  // A header cell that would be a formula.
  auto config = parse_json(dev.read("configs/config.json").toStdString());
  QVERIFY(config);
  for (Json& e : (*config)["live_page"]["sensors"])
    if (e["name"] == "LOAD") e["fname"] = HOSTILE_NAME.toStdString();
  dev.write("configs/config.json", to_file(*config, 4).c_str());
  // 198 recordings of an earlier run in the last hour, a link and look-alikes.
  const QString folder = dev.paths().recordings_dir;
  QStringList earlier;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < 198; ++i) {
    earlier << "live-" + now.addSecs(-3500 + i * 15).toString("yyyyMMdd-HHmmss") + ".csv";
    dev.write("recordings/" + earlier.last(), "time_s\r\n");
  }
  dev.write("elsewhere/kept.csv", "the link's target");
  QVERIFY(QFile::link(dev.root() + "/elsewhere/kept.csv", folder + "/live-20200101-000000.csv"));
  dev.write("recordings/live-customer.csv", "the user's");

  QProcess sim;
  start_simulator(sim, broker.port(), dev.root() + "/configs", {"--live-rate", "20"});
  QVERIFY(sim.waitForStarted());
  const QByteArray out = run_child(QStringLiteral("recordings"), dev, broker.port());
  sim.terminate();
  sim.waitForFinished(5000);
  QVERIFY2(out.contains("\ndriven\n") && out.endsWith("exit 0\n"), out.right(3000).constData());
  QVERIFY2(!out.contains("unexpected box"), out.constData());

  // Five recordings of this run, three of them named an hour before the first and
  // so before the earlier run's: all five stay, the earlier run's oldest go.
  const QStringList all = QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
  QStringList ours;
  for (const QString& n : all)
    if (!earlier.contains(n) && n != "live-20200101-000000.csv" && n != "live-customer.csv") ours << n;
  QCOMPARE(ours.size(), 5);
  QStringList expected = earlier.mid(3) + ours + QStringList{"live-20200101-000000.csv", "live-customer.csv"};
  expected.sort();
  QCOMPARE(all, expected);
  QCOMPARE(dev.read("elsewhere/kept.csv"), QByteArray("the link's target"));
  QCOMPARE(dev.read("recordings/live-customer.csv"), QByteArray("the user's"));

  // Every file whole; no cell a formula; the hostile values kept as text.
  bool saw_minus_five = false, saw_command = false;
  for (const QString& n : ours) {
    const QByteArray csv = dev.read("recordings/" + n);
    QVERIFY2(csv.endsWith("\r\n"), qPrintable(n));
    QVERIFY2(csv.startsWith("time_s,utc,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\") [%]\","), csv.left(200).constData());
    for (const QByteArray& line : csv.split('\n')) {
      // Quoted cells hold no comma here but the header's first name.
      for (QString cell : QString::fromUtf8(line).trimmed().split(QLatin1Char(','))) {
        if (cell.startsWith(QLatin1Char('"'))) cell = cell.mid(1);
        QVERIFY2(!formula_cell(cell), qPrintable(n + ": " + cell));
        saw_minus_five |= cell == "-5";
        saw_command |= cell == "'=cmd|' /C calc'!A0";
      }
    }
  }
  QVERIFY(saw_minus_five);
  QVERIFY(saw_command);
}

void TestFaultsRecords::sigkill_during_exports_leaves_only_whole_reports() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  for (int round = 0; round < 10; ++round) {
    QProcess child;
    faults::start_child(child, EXPORT_LOOP_CHILD, {dev.root()});
    QVERIFY(child.waitForStarted(5000));
    const QByteArray out = faults::read_until(child, "ready", 20000);
    QVERIFY2(out.contains("ready"), qPrintable(QStringLiteral("round %1").arg(round)));
    QThread::msleep(QRandomGenerator::global()->bounded(5, 300));
    child.kill();
    QVERIFY(child.waitForFinished(5000));
    int leftovers = 0;
    for (const QFileInfo& f : QDir(reports).entryInfoList(QDir::Files | QDir::Hidden)) {
      const QByteArray pdf = dev.read("reports/" + f.fileName());
      if (f.fileName().startsWith(QLatin1Char('.'))) {
        ++leftovers;  // a temporary the kill cut short, cleared by the next export
        continue;
      }
      QVERIFY2(pdf.startsWith("%PDF") && pdf.trimmed().endsWith("%%EOF"),
               qPrintable(QStringLiteral("round %1: %2 is cut short").arg(round).arg(f.fileName())));
    }
    QVERIFY2(leftovers <= 1, qPrintable(QString::number(leftovers)));
    // The limit, plus the one report a kill can catch between its rename and the
    // pruning that follows it (the next export prunes it).
    QVERIFY2(QDir(reports).entryList(QDir::Files).size() <= 21,
             qPrintable(QString::number(QDir(reports).entryList(QDir::Files).size())));
  }
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, DRIVER_CHILD)) return run_driver_child(argc, argv);
  if (faults::is_child(argc, argv, EXPORT_LOOP_CHILD)) return run_export_loop_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsRecords test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults_records.moc"
