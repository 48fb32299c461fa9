// The Live page's trend panel and recording in the whole front-end (run_frontend,
// as main runs it) against the bench simulator on a broker of the test's own:
// open the Live page from the sidebar, tap the Engine Speed tile and read its
// figures, record and find the CSV, stop the simulator and see the values turn
// grey, then record reports of the test's own, end the run with SIGTERM and find
// that file closed with every row.
//
// With DIAG_SCREENSHOT_DIR set, the window with the panel open is also saved
// there as trend-panel.png (the README's picture).
#include "test_faults_common.h"

#include "common/json_text.h"
#include "common/log.h"
#include "pages/stale_value.h"
#include "settings/config_files.h"
#include "support/modal_boxes.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace diag;
using diag::test::start_simulator;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

constexpr int SIGTERM_REPORTS = 7;

QWidget* front_end_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))) return w;
  return nullptr;
}

bool grey(QLabel* label) {
  label->ensurePolished();
  return label->palette().color(QPalette::WindowText) == QColor(STALE_VALUE_COLOUR);
}

// The header the recording must have: the shown entries of config.json as it is
// when the page is built (the start-up sync may have changed their flags).
QByteArray expected_header(const QString& config_path) {
  QByteArray header = "time_s,utc";
  const auto config = read_json_object(config_path);
  if (!config) return {};
  for (const Json& e : config->at("live_page").at("sensors")) {
    if (e.value("show", 0) != 1) continue;
    const QString name = QString::fromStdString(e.value("fname", std::string()));
    const QString unit = QString::fromStdString(e.value("unit", std::string()));
    header += ',' + (unit.isEmpty() ? name : QStringLiteral("%1 [%2]").arg(name, unit)).toUtf8();
  }
  return header + "\r\n";
}

QStringList recordings(const TempDevice& dev) {
  return QDir(dev.paths().recordings_dir).entryList({QStringLiteral("live-*.csv")}, QDir::Files, QDir::Name);
}

}  // namespace

class LiveRecordsProcessTest : public QObject {
  Q_OBJECT
 private slots:
  void trend_panel_recording_and_sigterm_against_the_simulator();
};

void LiveRecordsProcessTest::trend_panel_recording_and_sigterm_against_the_simulator() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  QProcess sim;
  start_simulator(sim, broker.port(), dev.root() + "/configs", {"--live-rate", "20", "--ecu-step", "50"},
                  QProcess::MergedChannels);
  QVERIFY(sim.waitForStarted());
  QByteArray sim_out;
  QTRY_VERIFY_WITH_TIMEOUT((sim_out += sim.readAll()).contains("connected to the broker"), 10000);

  test::BusProbe peer(broker.port(), {});
  QVERIFY(peer.wait_connected());
  test::LogCapture log;
  test::ModalBoxes boxes;
  const QString screenshots = qEnvironmentVariable("DIAG_SCREENSHOT_DIR");
  // Steps run inside the front-end's event loop; the first one that fails ends the run.
  QString failed;
  bool terminated = false;
  QByteArray first_csv;
  auto drive = [&] {
    struct Quit {
      bool& terminated;
      ~Quit() {
        if (!terminated) QApplication::quit();
      }
    } quit{terminated};
    auto step = [&](const QString& what, const std::function<bool()>& done, int ms = 10000) {
      if (QTest::qWaitFor(done, ms)) return true;
      failed = what;
      return false;
    };
    QWidget* window = nullptr;
    if (!step("the window", [&] { return (window = front_end_window()) != nullptr; })) return;
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto* sidebar = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
    QWidget* live_page = window->findChild<QWidget*>(QStringLiteral("page_3"));
    if (!step(
            "the Home page after the connection",
            [&] {
              return stack->currentWidget()->objectName() == "page_2" && sidebar->item(1)->flags() & Qt::ItemIsEnabled;
            },
            20000))
      return;

    // The Live icon, then the Engine Speed tile once it shows a value.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(1)).center());
    QFrame* tile = nullptr;
    QLabel* value = nullptr;
    if (!step("Engine Speed with a value on the Live page", [&] {
          if (stack->currentWidget() != live_page) return false;
          for (QFrame* t : live_page->findChildren<QFrame*>(QStringLiteral("liveTile")))
            if (t->findChild<QLabel*>(QStringLiteral("liveName"))->text() == "Engine Speed") tile = t;
          value = tile ? tile->findChild<QLabel*>(QStringLiteral("liveValue")) : nullptr;
          return value && !value->text().startsWith("--");
        }))
      return;
    QTest::mouseClick(value, Qt::LeftButton);
    auto* panel = live_page->findChild<QWidget*>(QStringLiteral("trendPanel"));
    if (!step("the trend panel", [&] { return panel && panel->isVisible(); })) return;
    auto figure = [&](const char* name) {
      return panel->findChild<QLabel*>(QStringLiteral("trendFigure") + name)->text();
    };
    if (!step("Engine Speed (rpm) with its figures", [&] {
          return panel->findChild<QLabel*>(QStringLiteral("trendTitle"))->text() == "Engine Speed (rpm)" &&
                 figure("Now").endsWith(" rpm") && !figure("Min").startsWith("--") && !figure("Max").startsWith("--") &&
                 !figure("Avg").startsWith("--") && figure("Min") != figure("Max");
        }))
      return;
    if (!screenshots.isEmpty()) {
      QTest::qWait(8000);  // a longer line for the picture
      window->grab().save(screenshots + "/trend-panel.png");
    }

    // Record about a second and a half of the 20 reports a second.
    auto* record = panel->findChild<QPushButton*>(QStringLiteral("btnRecord"));
    auto* marker = live_page->findChild<QLabel*>(QStringLiteral("liveRecMarker"));
    QTest::mouseClick(record, Qt::LeftButton);
    if (!step("Stop and the REC marker", [&] { return record->text() == "Stop" && marker->isVisible(); })) return;
    QTest::qWait(1500);
    if (!step("the marker's time", [&] {
          return marker->text().startsWith(QStringLiteral("\u25cf REC 0:0")) && marker->text().size() == 10 &&
                 !marker->text().endsWith(QStringLiteral("0:00"));
        }))
      return;
    QTest::mouseClick(record, Qt::LeftButton);
    if (!step("Record again, no marker", [&] { return record->text() == "Record" && !marker->isVisible(); })) return;
    if (!step("the file closed", [&] { return recordings(dev).size() == 1; })) return;
    // Stop says where the file went, with its rows as on disk.
    auto* notice = window->findChild<QWidget*>(QStringLiteral("recordingNotice"));
    auto* notice_text = window->findChild<QLabel*>(QStringLiteral("recordingNoticeText"));
    if (!step("the notice of the saved file", [&] {
          const QByteArray csv = dev.read("recordings/" + recordings(dev).first());
          return notice && notice->isVisible() && notice_text &&
                 notice_text->text() == QStringLiteral("Recording saved: %1 (%2 rows)")
                                            .arg(recordings(dev).first())
                                            .arg(csv.count("\r\n") - 1);
        }))
      return;
    first_csv = dev.read("recordings/" + recordings(dev).first());

    // The simulator ends: the values it left turn grey, the panel says for how long.
    sim.terminate();
    sim.waitForFinished(5000);
    if (!step(
            "Engine Speed grey within 3 s of the last report", [&] { return grey(value); }, 4000))
      return;
    if (value->text().startsWith("--") || !panel->findChild<QLabel*>("trendStale")->text().startsWith("No data for ")) {
      failed = QStringLiteral("a stale tile shows '%1'").arg(value->text());
      return;
    }

    // A second recording of reports from the test itself, ended by SIGTERM right
    // after the last one was drawn, well before the next flush.
    QTest::mouseClick(record, Qt::LeftButton);
    if (!step("a second recording", [&] { return record->text() == "Stop"; })) return;
    const auto drawn = [&] {
      return log.lines().count(QStringLiteral("[DynamicLivePage] Live data updated from broker"));
    };
    const int drawn_before = drawn();
    for (int i = 0; i < SIGTERM_REPORTS; ++i) {
      peer.publish(msg::TOPIC_APP_RESP, to_wire(Json{{"TYP", 1}, {"CMD", 2}, {"DATA", Json{{"RPM", 800 + i}}}}));
      QTest::qWait(30);
    }
    if (!step("the test's reports drawn", [&] { return drawn() == drawn_before + SIGTERM_REPORTS; })) return;
    if (grey(value)) {
      failed = QStringLiteral("Engine Speed still grey with a new value");
      return;
    }
    terminated = true;
    ::raise(SIGTERM);
  };
  QTimer::singleShot(0, drive);
  QTimer::singleShot(120000, [] { QApplication::quit(); });  // never hangs the suite
  const int rc = run_frontend(*qApp, dev.paths(), "127.0.0.1", broker.port());
  if (sim.state() != QProcess::NotRunning) {
    sim.kill();
    sim.waitForFinished(5000);
  }
  QVERIFY2(failed.isEmpty(), qPrintable("failed at: " + failed));
  QVERIFY(terminated);
  QCOMPARE(rc, 0);

  // The first file: the header of the shown parameters, then a row per report.
  const QByteArray header = expected_header(dev.paths().config_json);
  QVERIFY(!header.isEmpty());
  QVERIFY2(first_csv.startsWith(header), first_csv.left(300).constData());
  const QList<QByteArray> lines = first_csv.mid(header.size()).split('\n');
  QVERIFY2(lines.size() >= 10 + 1, qPrintable(QString::number(lines.size())));  // 20/s for 1.5 s
  QVERIFY(lines.last().isEmpty());                                              // every line ends
  const QDateTime ran_at = QDateTime::currentDateTimeUtc();
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    QVERIFY(lines[i].endsWith('\r'));
    QCOMPARE(lines[i].count(','), header.count(','));
    // The wall-clock time of the row, in UTC with milliseconds.
    const QByteArray utc = lines[i].split(',').value(1);
    QVERIFY2(utc.size() == 24 && utc.endsWith('Z'), utc.constData());
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODateWithMs);
    QVERIFY2(at.isValid() && qAbs(at.secsTo(ran_at)) < 120, utc.constData());
  }

  // The second: closed by the end of the run with every row.
  QCOMPARE(recordings(dev).size(), 2);
  const QByteArray second = dev.read("recordings/" + recordings(dev).last());
  QVERIFY(second.startsWith(header));
  QVERIFY(second.endsWith("\r\n"));
  QCOMPARE(int(second.count("\r\n")) - 1, SIGTERM_REPORTS);
  QVERIFY(log.contains("[LiveRecorder] Recording stopped: The application is closing."));
  QVERIFY(boxes.seen.empty());
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LiveRecordsProcessTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_live_records_process.moc"
