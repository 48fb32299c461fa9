// Hostile DTC reports and history files, with the whole front-end running as a
// child process. The report: 20 000 codes, whose first screen must be that of
// the same codes in a report of 27, and codes holding control characters, shown
// with U+FFFD but kept in the history as reported. The history as an attacker
// leaves it, with the whole front-end running as a
// child process against the simulator: a sparse history file of gigabytes, and a
// history that cannot be written (its folder a file, the file a FIFO or a link).
// A technician opens the Reports panel, goes to the DTC page (which reads) and
// taps Home with a finger the moment the report arrives; the tap must be acted on
// promptly with no more than the history's bounds read, and the panel, seen
// again, says whether the read's line was saved.
#include "test_faults_common.h"

#include "bus/mqtt.h"
#include "pages/dtc_grid.h"
#include "pages/dynamic_DTCpage.h"
#include "records/dtc/reports_panel.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QScrollArea>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>

using namespace diag;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

constexpr const char* DRIVER_CHILD = "--history-driver-child";  // <root> <port>
constexpr const char* CODES_CHILD = "--codes-driver-child";     // <root> <port>

// Bytes this process has read through system calls so far (all its threads).
qint64 bytes_read() {
  QFile f(QStringLiteral("/proc/self/io"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("rchar: ")) return line.mid(7).toLongLong();
  return -1;
}

// Notes when the last delivery of a bus client's bridge began (and what the
// process had read by then): the moment a message reached the GUI thread.
class BridgeDeliveries : public QObject {
 public:
  explicit BridgeDeliveries(const QElapsedTimer& clock) : clock_(clock) {}
  qint64 started_at = -1;
  qint64 read_at = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && qobject_cast<MQTTBridge*>(watched)) {
      started_at = clock_.elapsed();
      read_at = bytes_read();
    }
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

// The child: the front-end as main runs it, driven by a timer. Prints
// "tap: <ms> ms, read: <bytes>" (from the report's arrival to the tap acted on,
// and what the process read meanwhile), the panel's label and "driven".
int run_driver_child(int argc, char** argv) {
  if (argc < 4) return 2;
  QApplication app(argc, argv);
  const DevicePaths paths = DevicePaths::under(QString::fromLocal8Bit(argv[2]));
  QPointingDevice* finger = QTest::createTouchDevice();
  QElapsedTimer clock;
  clock.start();
  BridgeDeliveries deliveries(clock);
  qint64 report_at = -1, read_at_report = 0;
  qint64 acted_after = -1, read_meanwhile = 0;
  bool listening = false;
  int step = 0;
  QTimer driver;
  driver.setInterval(50);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* window = faults::frontend_window();
    if (!window) return;
    auto* list = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto shows = [&](const char* page) { return stack->currentWidget()->objectName() == QLatin1String(page); };
    // A tap while navigation is still closed is ignored: tap again until the page shows.
    auto tap_row = [&](int row) {
      const QPoint at = list->visualItemRect(list->item(row)).center();
      QTest::touchEvent(list->viewport(), finger).press(0, at, list->viewport());
      QTest::touchEvent(list->viewport(), finger).release(0, at, list->viewport());
    };
    auto* dtc_page = window->findChild<DynamicDTCPage*>();
    if (!listening && dtc_page) {
      listening = true;
      // Each message reaches the router in one queued delivery of its client's
      // bridge; its start is when the report "came in". The tap is queued as the
      // page draws the report, so it is acted on right after that delivery ends,
      // as a finger lifted right after the report came in would be.
      app.installEventFilter(&deliveries);
      QObject::connect(dtc_page, &DynamicDTCPage::dtc_report_drawn, &driver, [&, list, stack] {
        if (report_at >= 0) return;
        report_at = deliveries.started_at;
        read_at_report = deliveries.read_at;
        QMetaObject::invokeMethod(
            &driver,
            [&, list, stack] {
              // Mouse events made from a touch may come a moment later: the tap
              // is acted on when the page changes.
              QObject::connect(stack, &QStackedWidget::currentChanged, &driver, [&] {
                if (acted_after >= 0) return;
                acted_after = clock.elapsed() - report_at;
                read_meanwhile = bytes_read() - read_at_report;
              });
              const QPoint at = list->visualItemRect(list->item(0)).center();
              QTest::touchEvent(list->viewport(), finger).press(0, at, list->viewport());
              QTest::touchEvent(list->viewport(), finger).release(0, at, list->viewport());
            },
            Qt::QueuedConnection);
      });
    }
    switch (step) {
      case 0:  // the Reports panel, left open over the Information page
        if (shows("page_5")) {
          QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnReports")), Qt::LeftButton);
          ++step;
        } else {
          tap_row(3);
        }
        break;
      case 1:  // the DTC page, which reads
        if (shows("page_4"))
          ++step;
        else
          tap_row(2);
        break;
      case 2:
        if (acted_after >= 0) {
          std::printf("tap: %lld ms, read: %lld\n", static_cast<long long>(acted_after),
                      static_cast<long long>(read_meanwhile));
          ++step;
        } else if (clock.elapsed() > 60000 || (report_at >= 0 && clock.elapsed() - report_at > 20000)) {
          std::printf("no tap acted on\n");
          std::fflush(stdout);
          QCoreApplication::exit(1);
        }
        break;
      case 3:
        if (!shows("page_5")) {
          tap_row(3);
        } else if (auto* panel = window->findChild<ReportsPanel*>()) {
          std::printf("unsaved: %s [%s]\n", panel->unsaved_label->isVisible() ? "shown" : "hidden",
                      panel->unsaved_label->text().toUtf8().constData());
          std::printf("driven\n");
          std::fflush(stdout);
          QCoreApplication::exit(0);
        }
        break;
    }
  });
  driver.start();
  return run_frontend(app, paths, "127.0.0.1", std::atoi(argv[3]));
}

// The child for hostile codes: opens the DTC page and prints "ready"; for each
// report drawn (and its grid filled) prints "screen <n>: <checksum of the view's
// picture> overlaps <tiles over another> squeezed <tiles below their height>"
// and one "code: <text>" per tile in view, then "ready" again.
int run_codes_child(int argc, char** argv) {
  if (argc < 4) return 2;
  QApplication app(argc, argv);
  const DevicePaths paths = DevicePaths::under(QString::fromLocal8Bit(argv[2]));
  int screens = 0;
  bool ready = false;
  QPointer<DtcGrid> last_grid;
  QTimer driver;
  driver.setInterval(50);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* window = faults::frontend_window();
    if (!window) return;
    auto* list = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    if (stack->currentWidget()->objectName() != QLatin1String("page_4")) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
      return;
    }
    if (!ready) {
      ready = true;
      std::printf("ready\n");
      std::fflush(stdout);
    }
    auto* grid = stack->currentWidget()->findChild<DtcGrid*>();
    if (!grid || grid == last_grid || grid->count() == 0 || grid->filled() < grid->count()) return;
    last_grid = grid;
    test::pump(100);
    if (!last_grid) return;  // gone with a newer report
    auto* view = qobject_cast<QScrollArea*>(grid->parentWidget()->parentWidget());
    const QImage picture = view->viewport()->grab().toImage();
    const QByteArray bits(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
    const QList<DtcTile*> tiles = grid->findChildren<DtcTile*>();
    int overlaps = 0, squeezed = 0;
    for (DtcTile* a : tiles) {
      if (a->height() < a->layout()->totalHeightForWidth(a->width())) ++squeezed;
      for (DtcTile* b : tiles)
        if (a != b && a->geometry().intersects(b->geometry())) ++overlaps;
    }
    std::printf("screen %d: %s overlaps %d squeezed %d\n", ++screens,
                QCryptographicHash::hash(bits, QCryptographicHash::Sha1).toHex().constData(), overlaps, squeezed);
    const QRect seen(-grid->pos(), view->viewport()->size());
    for (DtcTile* t : tiles)
      if (t->geometry().intersects(seen))
        std::printf("code: %s\n", t->findChild<QLabel*>(QStringLiteral("dtc_code_label"))->text().toUtf8().constData());
    std::printf("ready\n");
    std::fflush(stdout);
  });
  driver.start();
  return run_frontend(app, paths, "127.0.0.1", std::atoi(argv[3]));
}

std::string dtc_report(const std::vector<std::string>& stored) {
  return to_wire(Json{{"TYP", 1},
                      {"CMD", 1},
                      {"DATA", {{"STRDTC", stored}, {"PNDDTC", Json::array()}, {"PRMDTC", Json::array()}}}});
}

}  // namespace

class TestFaultsHistory : public QObject {
  Q_OBJECT
 private slots:
  void a_tap_after_a_read_and_what_the_panel_says_data();
  void a_tap_after_a_read_and_what_the_panel_says();
  void hostile_codes_on_the_page();
};

void TestFaultsHistory::a_tap_after_a_read_and_what_the_panel_says_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("unsaved");  // the panel's label, %1 the history folder; empty: hidden
  QTest::newRow("an 8 GB sparse history") << "sparse"
                                          << "";
  QTest::newRow("the history folder a file") << "folder"
                                             << "History not saved: %1 is not a folder";
  QTest::newRow("the history file a FIFO") << "fifo"
                                           << "History not saved: %1/dtc-history.jsonl is not a regular file";
  QTest::newRow("the history file a link") << "link"
                                           << "History not saved: %1/dtc-history.jsonl is a symbolic link";
}

void TestFaultsHistory::a_tap_after_a_read_and_what_the_panel_says() {
  QFETCH(QString, fault);
  QFETCH(QString, unsaved);
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  const QString dir = dev.paths().history_dir;
  const QString file = dir + "/dtc-history.jsonl";
  const qint64 huge = qint64(8) << 30;
  const QString elsewhere = dev.root() + "/elsewhere.jsonl";
  dev.write("elsewhere.jsonl", "someone else's file\n");
  if (fault == "folder") {
    dev.write("history", "a file where the folder belongs\n");
  } else {
    QVERIFY(QDir().mkpath(dir));
    if (fault == "sparse") {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.resize(huge));
    }
    if (fault == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    if (fault == "link") QVERIFY(QFile::link(elsewhere, file));
  }

  QProcess sim;
  diag::test::start_simulator(sim, broker.port(), dev.root() + "/configs",
                              {"--dtc-stored", "P0300,P0171", "--dtc-pending", "P0420", "--dtc-delay", "50"});
  QVERIFY(sim.waitForStarted());
  QProcess ui;
  faults::start_child(ui, DRIVER_CHILD, {dev.root(), QString::number(broker.port())});
  QVERIFY(ui.waitForStarted(5000));
  QByteArray out = faults::read_until(ui, "driven\n", 90000);
  if (!out.contains("driven\n")) ui.kill();
  QVERIFY(ui.waitForFinished(10000));
  out += ui.readAllStandardOutput();
  sim.terminate();
  sim.waitForFinished(5000);
  QVERIFY2(out.contains("driven\n"), out.right(4000).constData());

  const QRegularExpressionMatch tap =
      QRegularExpression(QStringLiteral(R"(tap: (\d+) ms, read: (\d+))")).match(QString::fromUtf8(out));
  QVERIFY2(tap.hasMatch(), out.mid(out.lastIndexOf("tap: ")).left(200).constData());
  const qint64 ms = tap.captured(1).toLongLong(), read = tap.captured(2).toLongLong();
  qInfo("tap acted on %lld ms after the report; %lld bytes read meanwhile", ms, read);
  // Functional bounds, far from the figures (scripts/history-tap measures them):
  // the history's own bounds read, not the file, and no stall that a finger sees.
  QVERIFY2(read < 64 << 20, qPrintable(QString::number(read)));
  QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));

  const QString label =
      unsaved.isEmpty() ? QStringLiteral("hidden") : QStringLiteral("shown [%1]").arg(unsaved.arg(dir));
  QVERIFY2(out.contains(label.toUtf8()), out.right(2000).constData());
  if (fault == "sparse") {
    // The huge file was set aside whole, and the read's line begins the new one.
    QCOMPARE(QFileInfo(dir + "/dtc-history.1.jsonl").size(), huge);
    QCOMPARE(dev.read("history/dtc-history.jsonl").count('\n'), 1);
  }
  QCOMPARE(dev.read("elsewhere.jsonl"), QByteArray("someone else's file\n"));
}

void TestFaultsHistory::hostile_codes_on_the_page() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  test::BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD});
  QVERIFY(probe.wait_connected());
  faults::Frontend ui(dev.root(), broker.port(), CODES_CHILD);
  QVERIFY(ui.started());
  QVERIFY(faults::wait_connected(probe));
  test::BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());
  QVERIFY(peer.publish(msg::TOPIC_APP_RESP, R"({"TYP": 1, "CMD": 0, "ERROR": 0, "DATA": {"msg": "ECU"}})"));
  QVERIFY2(ui.wait_for_output("ready\n", 20000), ui.output().right(2000).constData());

  const std::vector<std::string> nine = {"P0300", "P0171", "P0420",
                                         "P0128", "P0442", "P0455",
                                         "P1E3F", "C0035", "P0300WITHAVERYLONGSUFFIX12"};
  std::vector<std::string> many, few;
  for (int i = 0; i < 20000; ++i) many.push_back(nine[size_t(i % 9)]);
  few.assign(many.begin(), many.begin() + 27);
  const std::string nul = std::string("P03") + '\0' + "00";
  const std::vector<std::vector<std::string>> reports = {many, few, {nul, "P\x07X\tY", "P0300"}};
  QList<QByteArray> screens;
  for (const auto& codes : reports) {
    const qsizetype mark = ui.output().size();
    QVERIFY(peer.publish(msg::TOPIC_APP_RESP, dtc_report(codes)));
    QVERIFY2(ui.wait_for_output("ready\n", 60000, mark),
             qPrintable(QStringLiteral("running %1 exit %2: ").arg(ui.running()).arg(ui.exit_code()) +
                        QString::fromUtf8(ui.output().right(300))));
    const QByteArray out = ui.output().mid(mark);
    const qsizetype at = out.indexOf("screen ");
    QVERIFY2(at >= 0, out.right(2000).constData());
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    QVERIFY2(line.endsWith("overlaps 0 squeezed 0"), line.constData());
    screens << out.mid(at);
  }
  // The first screen of 20 000 codes is the first screen of 27 of them.
  QCOMPARE(screens[0].split(' ').value(2), screens[1].split(' ').value(2));
  QCOMPARE(screens[0].mid(screens[0].indexOf('\n')), screens[1].mid(screens[1].indexOf('\n')));
  // Control characters show as U+FFFD; the history keeps the codes as reported.
  const QString r(QChar::ReplacementCharacter);
  const QString shown = QString::fromUtf8(screens[2]);
  for (const QString& code : {"P03" + r + "00", "P" + r + "X" + r + "Y"})
    QVERIFY2(shown.contains(QStringLiteral("<span style='color:blue;'>%1</span>").arg(code)), qPrintable(shown));
  QList<QByteArray> lines = dev.read("history/dtc-history.jsonl").split('\n');
  QCOMPARE(lines.size(), 4);  // three reads and the end
  QVERIFY(Json::parse(lines[2].toStdString()).at("stored") == Json({nul, "P\x07X\tY", "P0300"}));
}

int main(int argc, char** argv) {
  if (faults::is_child(argc, argv, CODES_CHILD)) return run_codes_child(argc, argv);
  if (faults::is_child(argc, argv, DRIVER_CHILD)) return run_driver_child(argc, argv);
  QApplication app(argc, argv);
  TestFaultsHistory test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults_history.moc"
