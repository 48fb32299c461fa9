// The DTC history at work in the window: the DTC page's reports and confirmed
// clearings become history lines (with the vehicle's identity from the device
// files) and are forwarded to the broker, a clearing's line is on disk before the
// clear command leaves; the Information page's "Reports" beside "Check Update"
// opens the Reports panel on those lines and exports a report with the page's
// rows; and a read and a clearing through a real broker with the simulator as
// the diagnostic service leave their two lines, also when the whole front-end
// runs as a child process and is tapped through like a technician would.
#include "test_faults_common.h"

#include "app/dtc_records_wiring.h"
#include "bus/messages.h"
#include "bus/mqtt.h"
#include "pages/btnstyle.h"
#include "pages/dtc_grid.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/info_page.h"
#include "pages/pdf.h"
#include "pages/viewer/pdf_viewer.h"
#include "records/dtc/dtc_records_controller.h"
#include "records/dtc/record_forwarder.h"
#include "records/dtc/reports_panel.h"
#include "settings/config_files.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "widgets/keyboard_widget.h"
#include "widgets/loading.h"
#include "widgets/navigation_gate.h"
#include "widgets/notice_box.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPdfDocument>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace diag;
using namespace std::chrono_literals;
using diag::test::BusProbe;
using diag::test::pump;
using diag::test::RecordingPublisher;
using diag::test::start_simulator;
using diag::test::TempDevice;
using diag::test::TestBroker;

namespace {

constexpr int SECOND_MS = 10;  // one countdown second: the 20 s wait takes 200 ms

// install_identity writes this into ecu_info.json and the tests expect it back in history lines,
// panel rows and the PDF. The expected lines in what_a_read_records_data spell it out again, so
// the two have to change together.
const char* VIN = "MA3FXEB1S00123456";

// Each argument is a JSON list of codes. A kind without codes is passed as Json::array(), because
// empty braces would make a null and the message would no longer carry a list there.
Json report(Json stored, Json pending, Json permanent) {
  return Json{{"TYP", 1}, {"CMD", 1}, {"DATA", {{"STRDTC", stored}, {"PNDDTC", pending}, {"PRMDTC", permanent}}}};
}

// VID, ECUNM and Engine_type come back in a history line as vin, ecu and engine_type. The
// remaining values are there for the exported PDF, where the panel test looks for them, so each is
// distinct enough to be found in plain text.
void install_identity(const TempDevice& dev) {
  dev.write_json("configs/ecu_info.json", Json{{"ECU_INFO",
                                                {{"CVN", "CVN-7731"},
                                                 {"VID", VIN},
                                                 {"CID", "CAL-12"},
                                                 {"ECUNM", "ECU-A"},
                                                 {"PROTO", "CAN 11 bit"},
                                                 {"BR", 500000}}}});
  dev.write_json("configs/config.json", Json{{"can_port", {{"Engine_type", "Petrol-4"}}}});
  dev.write_json("configs/version.json", Json{{"SVER", "3.2.1"}});
}

// A finished file ends in a newline, so splitting "a\nb\n" gives "a", "b" and an empty piece;
// dropping that piece leaves the two lines. Empty content splits into a single empty piece and so
// gives an empty list, which is how the tests see that nothing was recorded.
QList<QByteArray> history_lines(const TempDevice& dev) {
  QList<QByteArray> lines = dev.read("history/dtc-history.jsonl").split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A line that is not valid JSON throws here, so a half-written line cannot pass for a record.
Json parsed(const QByteArray& line) { return Json::parse(line.toStdString()); }

// Passes everything on and notes, at the moment the clear command is handed over,
// what the history file holds.
class ClearWatch : public Publisher {
 public:
  // Keeps references only: the next publisher and the device both have to outlive this object, so
  // a test declares its sink first.
  ClearWatch(Publisher& next, const TempDevice& dev) : next_(next), dev_(dev) {}
  bool publish(const std::string& topic, const std::string& payload, int qos, bool retain) override {
    // Topic and payload both have to match, so another command on the same topic is passed on
    // without being counted as a clearing.
    if (topic == msg::TOPIC_APP_CMD && payload == msg::clear_dtc_command()) {
      // Read before the message is passed on. Reading after next_.publish would also accept a line
      // written while the command was already under way.
      history_at_clear = dev_.read("history/dtc-history.jsonl");
      ++clears;
    }
    return next_.publish(topic, payload, qos, retain);
  }
  // Holds the file as it was at the latest clearing; a second clear command overwrites it.
  QByteArray history_at_clear;
  int clears = 0;

 private:
  Publisher& next_;
  const TempDevice& dev_;
};

// Runs pdftotext with "-" as its output, so the text arrives on standard output and no file is
// left behind. A timeout gives an empty string and a missing tool gives a sentence saying so. Both
// make a caller's search for a word fail, but a check that a word is absent would pass on them, so
// callers first look for text that must be there.
QString pdf_text(const QString& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return QStringLiteral("(pdftotext is missing: scripts/install-deps installs poppler-utils)");
  QProcess p;
  p.start(tool, {path, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

constexpr const char* DRIVER_CHILD = "--dtc-driver-child";  // <root> <port>

// The child: the front-end as main runs it, tapped through by a timer as a
// technician would: the DTC page (which reads), Clear DTC with Yes, then the
// Information page and its Reports. Prints the panel's lines and ends the run.
int run_driver_child(int argc, char** argv) {
  // The program name, the flag, the root and the port make four arguments; with fewer there is no
  // device folder or broker to run against.
  if (argc < 4) return 2;
  QApplication app(argc, argv);
  const DevicePaths paths = diag::test::device_paths_under(QString::fromLocal8Bit(argv[2]));
  // Counts newlines rather than pieces of text, so a line counts once its newline is in the file.
  // A file that does not exist yet gives 0, which lets the steps below simply wait.
  const auto lines_now = [&] {
    QFile f(paths.history_dir + "/dtc-history.jsonl");
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
  };
  test::ModalBoxes boxes;
  // The position in the walk through the front-end. A tick does the work of one step, and when its
  // condition does not hold yet it leaves the step alone, so the same check is repeated 50 ms
  // later without blocking the event loop.
  int step = 0;
  QTimer driver;
  driver.setInterval(50);
  // The lambda uses locals of this function by reference. They stay valid because run_frontend,
  // called at the end, returns only when the run is over.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* window = faults::frontend_window();
    if (!window) return;
    auto* list = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto button = [&](const char* name) { return window->findChild<QPushButton*>(QString::fromLatin1(name)); };
    auto shows = [&](const char* page) { return stack->currentWidget()->objectName() == QLatin1String(page); };
    // A tap while navigation is still closed is ignored: tap again until the page shows.
    auto tap_row = [&](int row) {
      // Mouse events go to the viewport, because item rectangles are given in its coordinates and
      // not in those of the list widget.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    switch (step) {
      case 0:
        if (shows("page_4"))
          ++step;
        else
          tap_row(2);
        break;
      case 1:
        // One line in the history means the read's report has arrived and been recorded. The
        // button is checked as well, since a click on a disabled button would be lost and the step
        // would still move on.
        if (lines_now() == 1 && button("clear_button")->isEnabled()) {
          // The answer is set before the click, because the question comes up while the click is
          // being handled and has to find its answer ready.
          boxes.answer(QMessageBox::Yes);
          QTest::mouseClick(button("clear_button"), Qt::LeftButton);
          ++step;
        }
        break;
      case 2:
        // The second line is the clearing's. Waiting for the read button too keeps the walk from
        // leaving the page while the clearing is still in progress.
        if (lines_now() == 2 && button("Read_DTC_button")->isEnabled()) ++step;
        break;
      case 3:
        if (shows("page_5")) {
          QTest::mouseClick(button("btnReports"), Qt::LeftButton);
          ++step;
        } else {
          tap_row(3);
        }
        break;
      case 4:
        if (auto* panel = window->findChild<ReportsPanel*>()) {
          // The parent process searches the output for these rows, including which line follows
          // which, so the "panel: " prefix and the order of printing are part of the test.
          for (int r = 0; r < panel->history_model->rowCount(); ++r)
            std::printf("panel: %s\n", panel->history_model->index(r, 0).data().toString().toUtf8().constData());
          // Looks up the code read out on the keyboard, as typed: "p0420".
          QTest::mouseClick(panel->lookup_button, Qt::LeftButton);
          // Types through the on-screen keyboard by looking for the button whose caption is the
          // wanted character. The buttons are searched again for each key, so a keyboard that
          // rebuilds its keys between taps would still be found.
          for (const char* k : {"p", "0", "4", "2", "0"})
            for (QPushButton* b : panel->keyboard->findChildren<QPushButton*>())
              if (b->text() == QLatin1String(k)) QTest::mouseClick(b, Qt::LeftButton);
          std::printf("lookup: %s\n", panel->lookup_field->text().toUtf8().constData());
          ++step;
        }
        break;
      case 5:
        // Goes on when the lookup has narrowed the list to a single match, so row 0 is certain to
        // be the wanted code.
        if (auto* panel = window->findChild<ReportsPanel*>(); panel && panel->match_model->rowCount() == 1) {
          const QRect row = panel->match_list->visualRect(panel->match_model->index(0, 0));
          QTest::mouseClick(panel->match_list->viewport(), Qt::LeftButton, {}, row.center());
          ++step;
        }
        break;
      case 6:
        if (auto* panel = window->findChild<ReportsPanel*>();
            panel && panel->details_view && panel->views->currentWidget() == panel->details_view) {
          if (panel->open_document_button->isHidden()) {
            std::printf("no document offered\n");
            QCoreApplication::exit(0);
          }
          QTest::mouseClick(panel->open_document_button, Qt::LeftButton);
          ++step;
        }
        break;
      case 7:
        // The document opens as an InfoPage below the stack's page at index 5. Its viewer is
        // checked too, so the page count is not asked for before there is a viewer. The state of
        // the sidebar is printed here, while the document is open, because the parent expects it
        // closed at this moment.
        if (auto* doc = stack->widget(5)->findChild<InfoPage*>(); doc && doc->pdf_viewer) {
          std::printf("document: %d pages, sidebar %s\n",
                      qobject_cast<PDFViewer*>(doc->pdf_viewer)->pdf_document->pageCount(),
                      list->isEnabled() ? "open" : "closed");
          QTest::mouseClick(doc->close_button, Qt::LeftButton);
          ++step;
        }
        break;
      case 8:
        // Both conditions are needed: the document's page has to be gone and the sidebar open
        // again, otherwise navigation would have stayed closed behind a document nobody sees.
        if (!stack->widget(5)->findChild<InfoPage*>() && list->isEnabled()) {
          std::printf("document closed\n");
          std::printf("driven\n");
          // Standard output is a pipe here and therefore buffered. Flushing hands the parent
          // everything up to "driven" before the run ends, and that word is what it waits for.
          std::fflush(stdout);
          QCoreApplication::exit(0);
        }
        break;
    }
  });
  // Started before run_frontend, which does not return until the end of the run. The first ticks
  // may come before there is a window, and those return at once.
  driver.start();
  return run_frontend(app, paths, "127.0.0.1", std::atoi(argv[3]));
}

// Scrolls first, because the rectangle of a row outside the visible part lies outside the viewport
// and the click would miss it. The row has to exist in the model.
void tap_row(QListView* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

}  // namespace

// Each test function, and each data row of what_a_read_records, runs between init and cleanup, so
// it starts with an empty history, a new window and the same identity files. Tests that follow the
// page's signals alone connect a DtcRecordsController by hand; those that need the button or the
// panel go through wire_dtc_records as the window does.
class TestDtcRecords : public QObject {
  Q_OBJECT

 private slots:
  // With the zone set to UTC local time and UTC agree, so the date that the panel test takes from
  // the UTC clock matches the rows on a machine in any zone.
  void initTestCase() { qputenv("TZ", "UTC"); }
  void init();
  void cleanup();

  void what_a_read_records_data();
  void what_a_read_records();
  void identity_absent_is_null();
  void yes_records_the_shown_codes_before_the_clear_command();
  void reports_button_beside_check_update_opens_the_panel();
  void a_clearings_report_tells_what_came_back();
  void a_history_that_cannot_be_written_is_said_above_the_list();
  void a_control_character_in_a_code_shows_alike_on_the_page_and_in_the_pdf();
  void read_and_clear_through_broker_and_simulator();
  void technician_reads_clears_and_opens_reports_in_the_front_end();

 private:
  std::unique_ptr<DynamicDTCPage> make_page(Publisher& pub);

  std::unique_ptr<TempDevice> dev_;
  // Owned by the fixture through a plain pointer: init creates it and cleanup deletes it. The
  // widgets that form_ points to belong to it.
  QWidget* window_ = nullptr;
  Form form_;
  std::unique_ptr<NavigationGate> gate_;
  EcuPresence presence_;  // the router's flag, which the page reads
};

// The order matters. The identity files are in place before anything can read them, and form_ is
// emptied and then filled by make_form_window before the gate is built on it, since the pointers
// left from the previous test lead to deleted widgets.
void TestDtcRecords::init() {
  dev_ = std::make_unique<TempDevice>();
  install_identity(*dev_);
  presence_ = EcuPresence{};
  form_ = Form{};
  // Page 4, the DTC page, is shown at the start. Tests about the Information page switch to page 5
  // themselves, because widgets on a page that is not current do not count as visible.
  window_ = diag::test::make_form_window(form_, [](Form& f) -> QWidget* { return f.page_4; });
  gate_ = std::make_unique<NavigationGate>(form_);
}

// The window goes before the device, so the widgets are gone before the folder they work on is
// given up. The test's own page and publisher, being locals, have already been destroyed by then.
void TestDtcRecords::cleanup() {
  delete window_;
  window_ = nullptr;
  dev_.reset();
}

// The publisher is kept by the page, so it has to be declared before the page in the calling test.
// Taking the parent away leaves the returned pointer as the sole owner.
std::unique_ptr<DynamicDTCPage> TestDtcRecords::make_page(Publisher& pub) {
  auto p = std::make_unique<DynamicDTCPage>(form_.page_4, pub, *gate_, dev_->paths(), presence_);
  p->second_ms = SECOND_MS;
  p->setParent(nullptr);
  return p;
}

// What reaches the DTC page decides whether a line is written: only a report the
// page draws (an empty one too).
void TestDtcRecords::what_a_read_records_data() {
  QTest::addColumn<QString>("message");  // empty: no answer at all, the wait runs out
  QTest::addColumn<QString>("line");     // the expected line after its time, empty: none
  // The message is stored as wire text and parsed again in the test, so it takes the form in which
  // a report arrives. The expected line leaves out its start, because the time differs from run to
  // run.
  QTest::newRow("codes of all three kinds")
      << QString::fromStdString(to_wire(report({"P0300", "P0301"}, {"P0420"}, {"U0100"})))
      << QStringLiteral(R"("event": "read", "vin": "MA3FXEB1S00123456", "ecu": "ECU-A", "engine_type": "Petrol-4", )"
                        R"("stored": ["P0300", "P0301"], "pending": ["P0420"], "permanent": ["U0100"]})");
  QTest::newRow("an empty report")
      << QString::fromStdString(to_wire(report(Json::array(), Json::array(), Json::array())))
      << QStringLiteral(R"("event": "read", "vin": "MA3FXEB1S00123456", "ecu": "ECU-A", "engine_type": "Petrol-4", )"
                        R"("stored": [], "pending": [], "permanent": []})");
  QTest::newRow("no answer") << QString() << QString();
  // STRDTC is a plain string instead of a list and the other two kinds are absent. The page does
  // not draw such a report, so no line may appear.
  QTest::newRow("a damaged report") << QStringLiteral(R"({"TYP": 1, "CMD": 1, "DATA": {"STRDTC": "P0300"}})")
                                    << QString();
  // Well-formed, but with TYP 2 and other data it is not a DTC report, which must leave the
  // history alone even while the page is waiting for an answer.
  QTest::newRow("another message") << QStringLiteral(R"({"TYP": 2, "CMD": 1, "DATA": {"RPM": 800}})") << QString();
}

void TestDtcRecords::what_a_read_records() {
  QFETCH(QString, message);
  QFETCH(QString, line);
  RecordingPublisher pub;
  auto page = make_page(pub);
  // Declared after the page and the publisher, so it is destroyed before them. The two connections
  // below stand in for the wiring of the window and bring no panel or button with them.
  DtcRecordsController records(dev_->paths(), pub);
  connect(page.get(), &DynamicDTCPage::dtc_report_drawn, &records, &DtcRecordsController::on_report_drawn);
  connect(page.get(), &DynamicDTCPage::clear_requested, &records, &DtcRecordsController::on_clear_requested);

  // Starts a read and with it the wait for an answer. In the row without a message 20 countdown
  // seconds of 10 ms pass in about 200 ms, well inside the 5000 ms allowed below.
  page->load_dtc_info(0);
  if (message.isEmpty())
    QTRY_VERIFY_WITH_TIMEOUT(!page->loading_overlay(), 5000);  // "No response from ECU"
  else
    page->on_mqtt_response(Json::parse(message.toStdString()));

  // Read straight after the response, without pumping events: the line has to be written by the
  // time on_mqtt_response returns.
  const QList<QByteArray> lines = history_lines(*dev_);
  std::vector<diag::test::Published> forwarded;
  // The page publishes its own commands through the same publisher, so the records are picked out
  // by topic before they are counted.
  for (const auto& m : pub.messages)
    if (m.topic == RECORDS_TOPIC) forwarded.push_back(m);
  if (line.isEmpty()) {
    QVERIFY2(lines.isEmpty(), lines.value(0).constData());
    QVERIFY(forwarded.empty());
    return;
  }
  QCOMPARE(lines.size(), 1);
  // The time in front, then exactly these bytes.
  QVERIFY(QRegularExpression(QStringLiteral(R"(^\{"time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", )"))
              .match(QString::fromUtf8(lines[0]))
              .hasMatch());
  // Compares text and not parsed JSON, so a change in the order of the keys or in the spacing
  // fails here as well.
  QVERIFY2(lines[0].endsWith(line.toUtf8()), lines[0].constData());
  // Forwarded as it stands, once, QoS 1, not retained.
  QCOMPARE(forwarded.size(), size_t(1));
  QCOMPARE(QByteArray::fromStdString(forwarded[0].payload), lines[0]);
  QCOMPARE(forwarded[0].qos, 1);
  QCOMPARE(forwarded[0].retain, false);
}

// Missing identity has to appear as null, with the keys still present, so each line keeps the same
// set of fields. One source is taken away as a whole file and the other as a missing entry, which
// covers both ways a value can be absent.
void TestDtcRecords::identity_absent_is_null() {
  QFile::remove(dev_->paths().ecu_info_json);
  dev_->write_json("configs/config.json", Json{{"can_port", Json::object()}});
  RecordingPublisher pub;
  auto page = make_page(pub);
  DtcRecordsController records(dev_->paths(), pub);
  connect(page.get(), &DynamicDTCPage::dtc_report_drawn, &records, &DtcRecordsController::on_report_drawn);
  page->on_mqtt_response(report({"P0171"}, Json::array(), Json::array()));
  const QList<QByteArray> lines = history_lines(*dev_);
  QCOMPARE(lines.size(), 1);
  QVERIFY2(lines[0].contains(R"("vin": null, "ecu": null, "engine_type": null, "stored": ["P0171"])"),
           lines[0].constData());
}

void TestDtcRecords::yes_records_the_shown_codes_before_the_clear_command() {
  RecordingPublisher sink;
  // The page and the controller both publish through this object, so the sink behind it sees
  // record lines and commands in the one order in which they were sent.
  ClearWatch pub(sink, *dev_);
  auto page = make_page(pub);
  DtcRecordsController records(dev_->paths(), pub);
  connect(page.get(), &DynamicDTCPage::dtc_report_drawn, &records, &DtcRecordsController::on_report_drawn);
  connect(page.get(), &DynamicDTCPage::clear_requested, &records, &DtcRecordsController::on_clear_requested);
  page->on_mqtt_response(report({"P0300"}, {"P0420"}, Json::array()));
  QCOMPARE(history_lines(*dev_).size(), 1);

  {
    // The block ends the life of this helper, so its No cannot reach the second question, which
    // gets a helper of its own.
    test::ModalBoxes boxes;
    boxes.answer(QMessageBox::No);
    page->clear_dtc_action();
  }
  QCOMPARE(history_lines(*dev_).size(), 1);  // No: neither a line nor a command
  QCOMPARE(pub.clears, 0);

  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::Yes);
  page->clear_dtc_action();
  QCOMPARE(pub.clears, 1);
  const QList<QByteArray> lines = history_lines(*dev_);
  QCOMPARE(lines.size(), 2);
  const Json clear = parsed(lines[1]);
  QCOMPARE(clear.at("event"), Json("clear"));
  QCOMPARE(clear.at("vin"), Json(VIN));
  QCOMPARE(clear.at("stored"), Json({"P0300"}));
  QCOMPARE(clear.at("pending"), Json({"P0420"}));
  QCOMPARE(clear.at("permanent"), Json::array());
  // Already on disk when the command was handed to the client, and forwarded first.
  QCOMPARE(pub.history_at_clear, lines[0] + '\n' + lines[1] + '\n');
  std::vector<std::string> order;
  for (const auto& m : sink.messages)
    if (m.topic == RECORDS_TOPIC || m.payload == msg::clear_dtc_command()) order.push_back(m.topic);
  // Three entries: the read's line, the clearing's line, then the command. The refused clearing
  // adds nothing, and the filter above leaves out what else the page sent.
  QCOMPARE(order, (std::vector<std::string>{RECORDS_TOPIC, RECORDS_TOPIC, msg::TOPIC_APP_CMD}));
}

void TestDtcRecords::reports_button_beside_check_update_opens_the_panel() {
  // The same window without the button, for the geometry Check Update must keep.
  Form plain;
  // Gets the same rows as the tested window and page 5 as its current page, so a difference in
  // geometry can come only from the added button.
  std::unique_ptr<QWidget> plain_window(
      diag::test::make_form_window(plain, [](Form& f) -> QWidget* { return f.page_5; }));
  fill_info_at_start(plain, dev_->paths());
  // Lets the layouts settle; positions read before the events are handled could still be
  // provisional.
  pump(50);

  form_.stackedWidget->setCurrentWidget(form_.page_5);
  RecordingPublisher pub;
  auto page = make_page(pub);
  // Wired before the report below, since a report drawn without the connection would leave no
  // line. The test uses the returned controller but does not delete it.
  DtcRecordsController* records = wire_dtc_records(window_, form_, pub, dev_->paths(), *page, *gate_);
  fill_info_at_start(form_, dev_->paths());
  page->on_mqtt_response(report({"P0300", "P0301"}, {"P0420"}, Json::array()));
  {
    test::ModalBoxes boxes;
    boxes.answer(QMessageBox::Yes);
    page->clear_dtc_action();
  }
  pump(50);

  auto* reports = form_.page_5->findChild<QPushButton*>(QStringLiteral("btnReports"));
  QVERIFY(reports);
  QCOMPARE(reports->text(), QStringLiteral("Reports"));
  QCOMPARE(reports->styleSheet(), btnstyle);
  QVERIFY(reports->isVisible());
  const QRect check = form_.btnChkupdate->geometry();
  QCOMPARE(check, plain.btnChkupdate->geometry());
  QCOMPARE(form_.frame_3->geometry(), plain.frame_3->geometry());
  QCOMPARE(reports->y(), check.y());
  QCOMPARE(reports->height(), check.height());
  // QRect::right() is the last pixel inside the rectangle: a button at x 100 and 50 wide has
  // right() 149, so 150 is the first position accepted here.
  QVERIFY(reports->x() > check.right());
  QVERIFY(form_.page_5->rect().contains(reports->geometry()));

  QTest::mouseClick(reports, Qt::LeftButton);
  ReportsPanel* panel = records->reports_panel();
  QVERIFY(panel);
  QCOMPARE(panel->covered_widget(), form_.page_5);
  QVERIFY(panel->isVisible());
  const QString when = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
  // The newest line comes first: row 0 is the clearing and row 1 the read. Each counts 3 codes,
  // two stored and one pending.
  QCOMPARE(panel->history_model->rowCount(), 2);
  QVERIFY2(panel->history_model->index(0, 0).data().toString().contains(
               QStringLiteral(" · clear · %1 · 3 codes").arg(QLatin1String(VIN))),
           qPrintable(panel->history_model->index(0, 0).data().toString()));
  QVERIFY(panel->history_model->index(1, 0).data().toString().startsWith(when));
  QVERIFY(panel->history_model->index(1, 0).data().toString().contains(QStringLiteral(" · read · ")));
  // A second tap keeps the one panel.
  QTest::mouseClick(reports, Qt::LeftButton);
  QCOMPARE(records->reports_panel(), panel);
  QCOMPARE(form_.page_5->findChildren<ReportsPanel*>().size(), 1);

  // Row 1 is the read. Selecting it fills the code list and is what makes the export available.
  tap_row(panel->history_list, 1);
  QCOMPARE(panel->code_model->rowCount(), 3);
  QVERIFY(panel->export_button->isEnabled());

  // The look of the panel for the documentation, when asked for.
  const QByteArray shot = qgetenv("DIAG_REPORTS_SCREENSHOT");
  if (!shot.isEmpty()) QVERIFY(window_->grab().save(QString::fromLocal8Bit(shot)));

  // A read made while the panel stays open (the user went to the DTC page) is
  // listed when they come back.
  page->on_mqtt_response(report(Json::array(), Json::array(), Json::array()));
  // The new line takes row 0 and moves the others down by one. The selection is dropped, so the
  // export is closed again, and the first read, tapped at row 1 before, is now at row 2.
  QCOMPARE(panel->history_model->rowCount(), 3);
  QVERIFY(panel->history_model->index(0, 0).data().toString().endsWith(
      QStringLiteral(" · read · %1 · 0 codes").arg(QLatin1String(VIN))));
  QVERIFY(!panel->export_button->isEnabled());
  tap_row(panel->history_list, 2);
  QCOMPARE(panel->code_model->rowCount(), 3);

  // The report holds the Information page's rows as the page shows them.
  records->set_mounts_path(dev_->root() + "/no-mounts");
  QTest::mouseClick(panel->export_button, Qt::LeftButton);
  NoticeBox* box = nullptr;
  // The notice appears when the export is done, which may be after the click has returned. The
  // assignment inside the condition keeps the pointer from the attempt that succeeded.
  QTRY_VERIFY_WITH_TIMEOUT((box = panel->findChild<NoticeBox*>()), 5000);
  QCOMPARE(box->title(), QStringLiteral("Export PDF"));
  const QString text = box->text();
  QVERIFY2(text.startsWith(QStringLiteral("Report saved to %1/report-%2-").arg(dev_->paths().reports_dir, VIN)),
           qPrintable(text));
  // The path is the rest of the notice's first line after the fixed words; later lines of the
  // notice are cut off.
  const QString path = text.section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("Report saved to ").size());
  const QString pdf = pdf_text(path);
  for (const char* shown : {"CVN-7731", VIN, "CAL-12", "ECU-A", "CAN 11 bit", "500000", "3.2.1", "P0301", "P0420"})
    QVERIFY2(pdf.contains(QLatin1String(shown)), shown);

  QTest::mouseClick(box->buttons.at(0), Qt::LeftButton);
  // Retried, because the box may be removed only after the click has been handled. The same holds
  // for the panel below.
  QTRY_VERIFY(!panel->findChild<NoticeBox*>());
  QTest::mouseClick(panel->close_button, Qt::LeftButton);
  QTRY_VERIFY(!records->reports_panel());
}

// What a customer is handed after a clearing: the workshop, spelt captions, the
// codes before the clearing and those of the next read, and no pointer to a
// document they do not have.
void TestDtcRecords::a_clearings_report_tells_what_came_back() {
  // Written before the wiring and the export, so the workshop's name is there whenever it is read.
  dev_->write("configs/workshop.json",
              R"({"name": "Ridge Road Motors", "address": "12 Ridge Road, Millbrook", "phone": "555 0100"})");
  form_.stackedWidget->setCurrentWidget(form_.page_5);
  RecordingPublisher pub;
  auto page = make_page(pub);
  DtcRecordsController* records = wire_dtc_records(window_, form_, pub, dev_->paths(), *page, *gate_);
  records->set_mounts_path(dev_->root() + "/no-mounts");
  fill_info_at_start(form_, dev_->paths());
  // One code of each kind. The next read brings back P0300 alone, so P0420 and P0168 are codes
  // that the part after the clearing must not take over from before it.
  page->on_mqtt_response(report({"P0300"}, {"P0420"}, {"P0168"}));
  {
    test::ModalBoxes boxes;
    boxes.answer(QMessageBox::Yes);
    page->clear_dtc_action();
  }
  page->on_mqtt_response(report({"P0300"}, Json::array(), Json::array()));  // it came back
  ReportsPanel* panel = records->open_reports(form_.page_5);
  QVERIFY(panel);
  QCOMPARE(panel->history_model->rowCount(), 3);
  // With three lines, newest first, row 0 is the read after the clearing, row 1 the clearing and
  // row 2 the first read.
  tap_row(panel->history_list, 1);  // the clearing
  QTest::mouseClick(panel->export_button, Qt::LeftButton);
  NoticeBox* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = panel->findChild<NoticeBox*>()), 5000);
  const QString path = box->text().section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("Report saved to ").size());
  const QString text = pdf_text(path);
  QVERIFY2(text.trimmed().startsWith("Ridge Road Motors"), qPrintable(text));
  for (const char* shown : {"12 Ridge Road, Millbrook", "Page 1 of", "Vehicle ID No", "Calibration Verification No",
                            "Codes before clearing", "After clearing", "No description in the code library"})
    QVERIFY2(text.contains(QLatin1String(shown)), shown);
  // These must be absent, which an empty text would also satisfy; the checks above have already
  // shown that the report was really read.
  for (const char* wrong : {"Vehical", "Varification", "Please refer DTC Document", "Not read again yet"})
    QVERIFY2(!text.contains(QLatin1String(wrong)), wrong);
  // Cuts the text at the heading, since P0420 rightly stands in the part before it. Without the
  // heading indexOf gives -1 and the whole text would be searched, but its presence was checked
  // above.
  const QString after = text.mid(text.indexOf("After clearing"));
  QVERIFY(after.contains("P0300"));
  QVERIFY(!after.contains("P0420"));
}

// While the last line could not be written the panel says why above its list,
// also when it is already open; a line that is written again takes that back.
void TestDtcRecords::a_history_that_cannot_be_written_is_said_above_the_list() {
  const QString dir = dev_->paths().history_dir;
  // A plain file under the folder's name makes creating the folder impossible, and this works even
  // for a user whom permissions would not stop.
  dev_->write("history", "a file where the history folder belongs");
  form_.stackedWidget->setCurrentWidget(form_.page_5);
  RecordingPublisher pub;
  auto page = make_page(pub);
  DtcRecordsController* records = wire_dtc_records(window_, form_, pub, dev_->paths(), *page, *gate_);
  page->on_mqtt_response(report({"P0300"}, Json::array(), Json::array()));

  ReportsPanel* panel = records->open_reports(form_.page_5);
  QVERIFY(panel);
  // The labels are judged by visibility and position, which are settled once the events have been
  // handled.
  pump(20);
  QVERIFY(panel->unsaved_label->isVisible());
  QCOMPARE(panel->unsaved_label->text(), QStringLiteral("History not saved: %1 is not a folder").arg(dir));
  // The message contains a path. As plain text, characters in it that look like markup are shown
  // as they are.
  QCOMPARE(panel->unsaved_label->textFormat(), Qt::PlainText);
  QVERIFY(panel->empty_label->isVisible());
  QVERIFY(panel->unsaved_label->geometry().bottom() < panel->empty_label->geometry().top());
  QVERIFY(panel->unsaved_label->height() >= 48);

  // Works because the obstacle is a file. The next report then has to create the folder itself.
  // One row follows and not two: the line that could not be written is not made up for later.
  QVERIFY(QFile::remove(dir));
  page->on_mqtt_response(report({"P0301"}, Json::array(), Json::array()));
  pump(20);
  QVERIFY(!panel->unsaved_label->isVisible());
  QCOMPARE(panel->history_model->rowCount(), 1);

  // The real file goes first, as a link cannot be created under a name in use. The link's target
  // does not exist, so a writer that followed it would create a file elsewhere.
  QVERIFY(QFile::remove(dir + "/dtc-history.jsonl"));
  QVERIFY(QFile::link(dev_->root() + "/elsewhere", dir + "/dtc-history.jsonl"));
  page->on_mqtt_response(report({"P0302"}, Json::array(), Json::array()));
  pump(20);
  QVERIFY(panel->unsaved_label->isVisible());
  QCOMPARE(panel->unsaved_label->text(),
           QStringLiteral("History not saved: %1/dtc-history.jsonl is a symbolic link").arg(dir));
  // Nothing is read through the link either.
  QVERIFY(panel->empty_label->isVisible());
  QVERIFY(panel->unsaved_label->geometry().bottom() < panel->empty_label->geometry().top());
}

// U+FFFD for each control character wherever the code is shown; the history, and
// so the report's entry, keep the code as the report gave it.
void TestDtcRecords::a_control_character_in_a_code_shows_alike_on_the_page_and_in_the_pdf() {
  const QString r(QChar::ReplacementCharacter);
  // The NUL is added as a QChar so that it counts as a character of the string and does not end
  // it. toStdString keeps the length, so it travels into the report as well.
  const QString nul = QStringLiteral("P03") + QChar(0) + QStringLiteral("00");
  // Three control characters: U+0007, U+0085 from the upper control range and a tab. Each is
  // replaced on its own, so the shown form is P, two replacement characters, X, one more and Y.
  const QString bell = QStringLiteral("P\u0007\u0085X\tY");
  const QStringList shown{"P03" + r + "00", "P" + r + r + "X" + r + "Y"};
  form_.stackedWidget->setCurrentWidget(form_.page_4);
  RecordingPublisher pub;
  auto page = make_page(pub);
  DtcRecordsController* records = wire_dtc_records(window_, form_, pub, dev_->paths(), *page, *gate_);
  records->set_mounts_path(dev_->root() + "/no-mounts");
  page->on_mqtt_response(report({nul.toStdString(), bell.toStdString()}, Json::array(), Json::array()));
  pump(50);

  QStringList on_page;
  for (DtcTile* tile : form_.page_4->findChildren<DtcTile*>()) {
    const QString line = tile->findChild<QLabel*>(QStringLiteral("dtc_code_label"))->text();
    QVERIFY(tile->code == nul || tile->code == bell);  // the double tap's code as reported
    // The label holds markup, so the code is looked for inside its span. Each match is collected,
    // and the sorted lists are compared, because the order in which the tiles are found does not
    // matter.
    for (const QString& s : shown)
      if (line.contains(QStringLiteral("<span style='color:blue;'>%1</span>").arg(s))) on_page << s;
  }
  on_page.sort();
  QStringList sorted = shown;
  sorted.sort();
  QCOMPARE(on_page, sorted);
  const QList<QByteArray> lines = history_lines(*dev_);
  QCOMPARE(lines.size(), 1);
  QCOMPARE(parsed(lines[0]).at("stored"), Json({nul.toStdString(), bell.toStdString()}));

  form_.stackedWidget->setCurrentWidget(form_.page_5);
  ReportsPanel* panel = records->open_reports(form_.page_5);
  pump(20);
  tap_row(panel->history_list, 0);
  QCOMPARE(panel->code_model->rowCount(), 2);
  // The panel lists the codes in the order of the report, so row i belongs to shown[i]. The
  // newline at the end proves that nothing follows the code on its line.
  for (int i = 0; i < 2; ++i)
    QVERIFY(panel->code_model->index(i, 0).data().toString().startsWith("Stored : " + shown[i] + "\n"));
  QTest::mouseClick(panel->export_button, Qt::LeftButton);
  NoticeBox* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = panel->findChild<NoticeBox*>()), 5000);
  const QString path = box->text().section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("Report saved to ").size());
  const QString pdf = pdf_text(path);
  for (const QString& s : shown) QVERIFY2(pdf.contains(s), qPrintable(pdf));
}

// Here the answers come from another process, so each step waits for its visible effect instead of
// calling the page's handler. The broker is declared first and so outlives everything that
// connects to it.
void TestDtcRecords::read_and_clear_through_broker_and_simulator() {
  TestBroker broker;
  QVERIFY(broker.start());
  // Subscribed before the simulator and the client start, so no message of the exchange can be
  // missed.
  BusProbe probe(broker.port(), {msg::TOPIC_APP_CMD, msg::TOPIC_APP_RESP, RECORDS_TOPIC});
  QVERIFY(probe.wait_connected());

  QProcess sim;
  start_simulator(sim, broker.port(), dev_->root() + "/configs",
                  {"--dtc-stored", "P0300", "--dtc-pending", "P0420", "--dtc-permanent", "", "--dtc-delay", "50"});
  QVERIFY(sim.waitForStarted());

  mqtt_lib_init();
  MQTTClientThread bus("127.0.0.1", broker.port(), MQTTTiming{100ms, 500ms, 1s});
  auto page = make_page(bus.client());
  page->second_ms = 1000;  // the real wait: the answers come well within it
  wire_dtc_records(window_, form_, bus.client(), dev_->paths(), *page, *gate_);
  // The shell's part of the routing: reports and the clearing notice; the
  // connection ends with `routing`, before the page.
  QObject routing;
  // With routing as the context object the lambda runs in the thread that routing lives in, the
  // one of the widgets, whichever thread emits the signal. Widgets must not be touched from
  // another.
  connect(&bus.bridge(), &MQTTBridge::message_received, &routing, [&](const BusMessage& m) {
    if (!m.is_json()) return;
    if (msg::data_msg(m.json()) == "DTC_CLEARED") page->_hide_loading(true, "Cleared DTC codes...");
    if (msg::is_dtc_report(m.json())) page->on_mqtt_response(m.json());
  });
  bus.start();
  QTRY_VERIFY_WITH_TIMEOUT(bus.state == MQTTState::WAIT || bus.state == MQTTState::SUBSCRIBED, 5000);
  pump(300);  // the simulator is subscribed by now
  // Drops what came in while the parties were connecting, so the sequence checked at the end
  // starts with the read.
  probe.clear();

  QTest::mouseClick(page->Read_DTC_button, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(history_lines(*dev_).size(), 1, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(page->clear_button->isEnabled(), 5000);
  test::ModalBoxes boxes;
  boxes.answer(QMessageBox::Yes);
  QTest::mouseClick(page->clear_button, Qt::LeftButton);
  // The simulator's answer shows that the clear command arrived there. The clearing's line must be
  // on disk by then, so the history is read without a further wait.
  QVERIFY(probe.wait_for_payload(R"({"TYP": 1, "CMD": 4, "DATA": {"msg": "DTC_CLEARED"}})", 5000, msg::TOPIC_APP_RESP));

  const QList<QByteArray> lines = history_lines(*dev_);
  QCOMPARE(lines.size(), 2);
  const Json read = parsed(lines[0]), clear = parsed(lines[1]);
  QCOMPARE(read.at("event"), Json("read"));
  QCOMPARE(clear.at("event"), Json("clear"));
  for (const Json& line : {read, clear}) {
    QCOMPARE(line.at("vin"), Json(VIN));
    QCOMPARE(line.at("stored"), Json({"P0300"}));
    QCOMPARE(line.at("pending"), Json({"P0420"}));
  }
  // Both lines reached a subscriber of the broker, the clearing's before the
  // clear command.
  QVERIFY(probe.wait_for_count(1, 5000));
  // Record lines are noted by their payload and the clear command by its topic, which puts both
  // into one list whose order can be compared. The read command and the answers are left out.
  std::vector<std::string> seen;
  for (const auto& m : probe.received())
    if (m.topic == RECORDS_TOPIC)
      seen.push_back(m.payload);
    else if (m.topic == msg::TOPIC_APP_CMD && m.payload == msg::clear_dtc_command())
      seen.push_back(m.topic);
  QCOMPARE(seen, (std::vector<std::string>{lines[0].toStdString(), lines[1].toStdString(), msg::TOPIC_APP_CMD}));

  // The client is stopped while the page and the broker still exist, so no message reaches a page
  // that is being taken down.
  bus.shutdown();
  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

// Uses a device folder of its own, filled with the samples, and not the fixture's. The identity
// therefore comes from the sample files and is read from them further down instead of being
// compared with VIN.
void TestDtcRecords::technician_reads_clears_and_opens_reports_in_the_front_end() {
  TestBroker broker;
  QVERIFY(broker.start());
  TempDevice dev;
  faults::install_samples(dev);
  BusProbe probe(broker.port(), {RECORDS_TOPIC});
  QVERIFY(probe.wait_connected());
  {
    QProcess docs;  // the simulator's sample documents, P0420's among them
    // Has to finish before the front-end starts, because the lookup of P0420 is expected to offer
    // one of these documents.
    docs.start(DIAG_SIM_PATH, {"--write-sample-docs", dev.paths().dtc_dir});
    QVERIFY(docs.waitForFinished(30000));
    QCOMPARE(docs.exitCode(), 0);
  }

  QProcess sim;
  start_simulator(sim, broker.port(), dev.root() + "/configs",
                  {"--dtc-stored", "P0300,P0171", "--dtc-pending", "P0420", "--dtc-permanent", "", "--dtc-delay",
                   "50"});
  QVERIFY(sim.waitForStarted());

  QProcess ui;
  faults::start_child(ui, DRIVER_CHILD, {dev.root(), QString::number(broker.port())});
  QVERIFY(ui.waitForStarted(5000));
  // Returns with what was read when "driven" appears or the time is up. A child that is stuck is
  // then killed, so the wait below cannot hang and the output gathered so far can be shown in the
  // failure.
  QByteArray out = faults::read_until(ui, "driven\n", 30000);
  if (!out.contains("driven\n") && ui.state() == QProcess::Running) ui.kill();
  QVERIFY(ui.state() == QProcess::NotRunning || ui.waitForFinished(10000));
  out += ui.readAllStandardOutput();
  QVERIFY2(out.contains("driven\n"), out.right(4000).constData());
  QCOMPARE(ui.exitCode(), 0);

  const QList<QByteArray> lines = history_lines(dev);
  QCOMPARE(lines.size(), 2);
  const auto ecu_info = read_json_object(dev.paths().ecu_info_json);
  QVERIFY(ecu_info);
  const Json vin = ecu_info->at("ECU_INFO").at("VID");
  const Json read = parsed(lines[0]), clear = parsed(lines[1]);
  QCOMPARE(read.at("event"), Json("read"));
  QCOMPARE(clear.at("event"), Json("clear"));
  for (const Json& line : {read, clear}) {
    QCOMPARE(line.at("vin"), vin);
    QCOMPARE(line.at("stored"), Json({"P0300", "P0171"}));
    QCOMPARE(line.at("pending"), Json({"P0420"}));
  }
  // The panel listed both, newest first, and the fleet's topic carried both.
  const QString vin_text = QString::fromStdString(vin.get<std::string>());
  // The expected text runs across the line break: the clearing's row is followed by another panel
  // row, and the read's row by the lookup. This pins down the order and that nothing is listed
  // after the read. Two stored codes and one pending make the 3.
  QVERIFY2(out.contains(QStringLiteral(" · clear · %1 · 3 codes\npanel: ").arg(vin_text).toUtf8()), out.constData());
  QVERIFY2(out.contains(QStringLiteral(" · read · %1 · 3 codes\nlookup: ").arg(vin_text).toUtf8()), out.constData());
  QVERIFY(probe.wait_for_count(2, 5000));
  QCOMPARE(probe.payloads(RECORDS_TOPIC), (std::vector<std::string>{lines[0].toStdString(), lines[1].toStdString()}));
  // The lookup took "p0420" as P0420, and its result opened the simulator's document
  // behind closed navigation, as over the DTC page.
  QVERIFY2(out.contains("lookup: P0420\n"), out.constData());
  QVERIFY2(QRegularExpression(QStringLiteral("document: [1-9]\\d* pages, sidebar closed\ndocument closed\n"))
               .match(QString::fromUtf8(out))
               .hasMatch(),
           out.constData());

  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

int main(int argc, char** argv) {
  // Decided before a QApplication is made, since the child creates its own and a process can have
  // one at a time.
  if (faults::is_child(argc, argv, DRIVER_CHILD)) return run_driver_child(argc, argv);
  QApplication app(argc, argv);
  TestDtcRecords test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_dtc_records.moc"
