// The Live page with its trends, panel, recording and staleness as the front-end
// wires them: a single tap (not a swipe) opens the panel with the tile's figures,
// Record / Stop with the REC marker, what ends a recording and which ends say
// why in a box, quiet values turning grey and back, and a report with the panel
// open still costing one repaint and no relayout. (The end of the run by SIGTERM:
// test_live_records_process.)
#include "app/live_records_wiring.h"
#include "pages/dynamic_live.h"
#include "pages/stale_value.h"
#include "records/live/live_records_controller.h"
#include "records/live/recording_notice.h"
#include "records/live/trend_panel.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/widget_helpers.h"
#include "widgets/finger_scroll.h"
#include "widgets/navigation_gate.h"
#include "widgets/notice_box.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using diag::DynamicLivePage;
using diag::Json;
using diag::LiveRecordsController;
using diag::TrendPanel;
using namespace diag::test;

namespace {

QByteArray read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

Json report(const Json& data) { return Json{{"TYP", 1}, {"CMD", 2}, {"DATA", data}}; }

Json entry(const char* name, const char* fname, const char* unit) {
  return Json{{"name", name}, {"fname", fname}, {"unit", unit}, {"show", 1}};
}

// The real form in a 1024 x 600 window, its Live page built and shown, wired as
// the front-end wires it, on a clock the test moves.
struct Fixture {
  explicit Fixture(LiveRecordsController::Options options = {}) {
    dev.write_json("configs/config.json",
                   Json{{"live_page",
                         Json{{"sensors", Json::array({entry("RPM", "Engine Speed", "rpm"),
                                                       entry("ECT", "Coolant", "°C"), entry("MODE", "Mode", "")})}}}});
    window.reset(make_form_window(form, [](diag::Form& f) -> QWidget* { return f.page_2; }));
    gate.open(diag::NavigationGate::Variant::Sidebar);
    live = std::make_unique<DynamicLivePage>(form.page_3, pub, dev.paths().config_json);
    live->pause_ms = 0;
    if (!options.clock) options.clock = [this] { return now; };
    // The wall clock moves with the test's clock, from 13:45:00 UTC.
    if (!options.wall_clock)
      options.wall_clock = [this] { return QDateTime(QDate(2026, 12, 30), QTime(13, 45), Qt::UTC).addMSecs(now); };
    if (options.stale_check_ms == LiveRecordsController::STALE_CHECK_MS) options.stale_check_ms = 20;
    // A mount table of the test's own: none of its media unless a test mounts one.
    if (options.mounts_path == LiveRecordsController::Options{}.mounts_path) {
      dev.write("mounts", "");
      options.mounts_path = dev.root() + "/mounts";
    }
    records = diag::wire_live_records(*live, *form.stackedWidget, dev.paths(), std::move(options), &gate);
    enter();
  }
  // As the sidebar does it: build, then show.
  void enter() {
    live->load_live_sensors();
    form.stackedWidget->setCurrentWidget(form.page_3);
    pump(30);
  }
  void leave() { form.stackedWidget->setCurrentWidget(form.page_2); }
  void feed(qint64 at, const Json& data) {
    now = at;
    live->on_mqtt_response(report(data));
  }
  QList<QFrame*> tiles() const { return form.page_3->findChildren<QFrame*>("liveTile"); }
  QLabel* value(const char* name) const { return live->value_label(name); }
  void tap(QWidget* w, QPoint at = {}) {
    if (at.isNull()) at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
  }
  void tap_tile(int i) { tap(tiles().at(i)->findChild<QLabel*>("liveValue")); }
  TrendPanel* panel() const { return records->panel(); }
  QString figure(const char* name) const {
    return panel()->findChild<QLabel*>(QStringLiteral("trendFigure") + name)->text();
  }
  QStringList recordings() const {
    return QDir(dev.paths().recordings_dir).entryList({"live-*.csv"}, QDir::Files, QDir::Name);
  }
  QByteArray recording(const QString& name) const { return dev.read("recordings/" + name); }
  diag::RecordingNotice* notice() const { return window->findChild<diag::RecordingNotice*>("recordingNotice"); }
  // A writable medium at {media}/usb0 in the mount table.
  QString mount_medium() {
    const QString medium = dev.paths().media_dir + "/usb0";
    QDir().mkpath(medium);
    dev.write("mounts", ("/dev/sda1 " + medium + " vfat rw,relatime 0 0\n").toUtf8());
    return medium;
  }

  TempDevice dev;
  diag::Form form;
  diag::NavigationGate gate{form};
  std::unique_ptr<QWidget> window;
  RecordingPublisher pub;
  std::unique_ptr<DynamicLivePage> live;
  LiveRecordsController* records = nullptr;
  qint64 now = 1000;
};

bool greyed(QLabel* label) {
  label->ensurePolished();
  return label->palette().color(QPalette::WindowText) == QColor(diag::STALE_VALUE_COLOUR);
}

// Window repaints and layout requests from its making on.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~EventCounter() override { qApp->removeEventFilter(this); }
  int repaints = 0, layouts = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched == window_) ++repaints;
    if (event->type() == QEvent::LayoutRequest) ++layouts;
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

class LiveRecordsTest : public QObject {
  Q_OBJECT
 private slots:
  void only_a_single_tap_is_a_tap_data();
  void only_a_single_tap_is_a_tap();
  void panel_shows_the_tapped_tile_and_follows_reports();
  void a_report_with_the_panel_open_repaints_once_without_relayout();
  void quiet_values_turn_grey_and_back();
  void record_stop_and_the_marker();
  void leaving_the_page_ends_the_visit();
  void the_marker_and_the_notice_texts();
  void a_failed_copy_is_said_and_the_recording_kept();
  void failed_recordings_say_why_in_a_box_data();
  void failed_recordings_say_why_in_a_box();
};

void LiveRecordsTest::only_a_single_tap_is_a_tap_data() {
  // A gesture on tile 1: press at `from`, move to `to` (when not null), release at `to`.
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  QTest::addColumn<bool>("tapped");
  const int drag = QApplication::startDragDistance();
  QTest::newRow("press and release in place") << QPoint(40, 30) << QPoint(40, 30) << true;
  QTest::newRow("a finger's wobble") << QPoint(40, 30) << QPoint(40 + drag / 2, 30 + drag / 2) << true;
  QTest::newRow("a swipe") << QPoint(40, 60) << QPoint(40, 60 - 4 * drag) << false;
}

void LiveRecordsTest::only_a_single_tap_is_a_tap() {
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  QFETCH(bool, tapped);
  Fixture f;
  QSignalSpy taps(f.live.get(), &DynamicLivePage::tile_tapped);
  QFrame* tile = f.tiles().at(1);
  // Where a finger lands: on the labels inside the tile.
  QWidget* target = tile->childAt(from);
  QVERIFY(target);
  const QPoint start = target->mapFrom(tile, from), end = target->mapFrom(tile, to);
  QTest::mousePress(target, Qt::LeftButton, {}, start);
  if (to != from) QTest::mouseMove(target, end);
  QTest::mouseRelease(target, Qt::LeftButton, {}, end);
  QCOMPARE(taps.size(), tapped ? 1 : 0);
  if (tapped) QCOMPARE(taps.first().first().toInt(), 1);
  QCOMPARE(f.panel() && f.panel()->isVisible(), tapped);
}

void LiveRecordsTest::panel_shows_the_tapped_tile_and_follows_reports() {
  Fixture f;
  f.feed(1000, Json{{"RPM", 850}, {"ECT", 88}, {"MODE", "idle"}});
  f.feed(1200, Json{{"RPM", 900}, {"ECT", 88}, {"MODE", "idle"}});
  f.feed(1400, Json{{"RPM", 800}, {"ECT", 89}, {"MODE", "run"}});
  f.tap_tile(0);
  QVERIFY(f.panel() && f.panel()->isVisible());
  QCOMPARE(f.panel()->title_label->text(), QString("Engine Speed (rpm)"));
  QCOMPARE(f.figure("Now"), QString("800 rpm"));
  QCOMPARE(f.figure("Min"), QString("800 rpm"));
  QCOMPARE(f.figure("Max"), QString("900 rpm"));
  QCOMPARE(f.figure("Avg"), QString("850 rpm"));
  // The sidebar stays usable while it is open.
  QVERIFY(f.form.listWidget->isEnabled());

  f.feed(1600, Json{{"RPM", 1000}, {"ECT", 89}});
  QCOMPARE(f.figure("Now"), QString("1000 rpm"));
  QCOMPARE(f.figure("Max"), QString("1000 rpm"));
  QCOMPARE(f.value("RPM")->text(), QString("1000 rpm"));

  // Another tile, a text parameter: "Now" as the tile shows it, nothing charted.
  f.panel()->dismiss();
  f.tap_tile(2);
  QCOMPARE(f.panel()->title_label->text(), QString("Mode"));
  QCOMPARE(f.figure("Now"), QString("-- "));

  // A new build is a new visit: the panel goes, the trends start again.
  f.enter();
  QVERIFY(!f.panel()->isVisible());
  f.tap_tile(0);
  QCOMPARE(f.figure("Max"), QString("-- rpm"));
}

void LiveRecordsTest::a_report_with_the_panel_open_repaints_once_without_relayout() {
  Fixture f;
  f.feed(1000, Json{{"RPM", 850}, {"ECT", 88}, {"MODE", "idle"}});
  f.tap_tile(0);
  pump(100);
  EventCounter counter(f.window.get());
  for (int i = 1; i <= 5; ++i) {
    f.feed(1000 + 200 * i, Json{{"RPM", 850 + 10 * i}, {"ECT", 88 + i}, {"MODE", i % 2 ? "run" : "idle"}});
    pump(30);
  }
  QCOMPARE(counter.repaints, 5);
  QCOMPARE(counter.layouts, 0);
}

void LiveRecordsTest::quiet_values_turn_grey_and_back() {
  Fixture f;
  // Never before the first report, however long the page shows.
  f.now = 60000;
  pump(80);
  QVERIFY(!greyed(f.value("RPM")));
  QCOMPARE(f.value("RPM")->text(), QString("-- rpm"));

  f.feed(100000, Json{{"RPM", 850}, {"ECT", 88}});
  f.tap_tile(0);
  f.feed(101500, Json{{"ECT", 89}});  // RPM quiet from here on
  f.now = 103100;
  QTRY_VERIFY_WITH_TIMEOUT(greyed(f.value("RPM")), 2000);
  QCOMPARE(f.value("RPM")->text(), QString("-- rpm"));  // nothing else of the tile changes
  QVERIFY(!greyed(f.value("ECT")));
  QVERIFY(greyed(f.value("MODE")));  // quiet since the first report
  QCOMPARE(f.panel()->stale_label->text(), QString("No data for 3 s"));
  f.now = 105200;
  QTRY_COMPARE_WITH_TIMEOUT(f.panel()->stale_label->text(), QString("No data for 5 s"), 2000);
  QVERIFY(greyed(f.value("ECT")));

  // The next value is black at once, without waiting for the timer.
  f.feed(105300, Json{{"RPM", 860}});
  QVERIFY(!greyed(f.value("RPM")));
  QVERIFY(f.panel()->stale_label->text().isEmpty());
  QVERIFY(greyed(f.value("ECT")));

  // One timer for the page, only while it shows.
  QVERIFY(f.records->stale_timer().isActive());
  f.leave();
  QVERIFY(!f.records->stale_timer().isActive());
}

void LiveRecordsTest::record_stop_and_the_marker() {
  Fixture f;
  ModalBoxes boxes;
  QLabel* marker = f.records->rec_marker();
  QVERIFY(!marker->isVisible());
  f.tap_tile(1);
  QPushButton* record = f.panel()->record_button;
  QCOMPARE(record->text(), QString("Record"));
  f.now = 5000;
  f.tap(record);
  QCOMPARE(record->text(), QString("Stop"));
  QVERIFY(marker->isVisible());
  QCOMPARE(marker->text(), QString("● REC 0:00"));
  QCOMPARE(marker->palette().color(QPalette::WindowText), QColor(Qt::red));
  // Top-right of the page, above the panel.
  const QRect on_page(marker->pos(), marker->size());
  QVERIFY(on_page.right() < f.form.page_3->width() && on_page.right() > f.form.page_3->width() - 30);
  QVERIFY(on_page.top() < 10);
  QCOMPARE(f.form.page_3->childAt(on_page.center()), marker);
  // Clear of the scroll area, so of its scroll bar and of every tile's text
  // wherever the tiles are scrolled to; at rest the scroll area fills the page.
  auto* scroll = f.form.page_3->findChild<QScrollArea*>();
  auto scroll_on_page = [&] { return QRect(scroll->mapTo(f.form.page_3, QPoint()), scroll->size()); };
  QTRY_VERIFY(!scroll_on_page().intersects(on_page));
  QCOMPARE(scroll_on_page().bottom(), f.form.page_3->height() - 1);

  f.feed(5250, Json{{"RPM", 850}, {"ECT", 88}, {"MODE", "a, \"b\""}});
  f.feed(5500, Json{{"ECT", 89}});
  // The time since the start, by the page's timer as well as by reports.
  f.now = 5000 + 65900;
  QTRY_COMPARE_WITH_TIMEOUT(marker->text(), QString("● REC 1:05"), 2000);
  QVERIFY(f.form.page_3->rect().contains(QRect(marker->pos(), marker->size())));
  // Closing the panel leaves the recording and its marker.
  f.tap(f.panel()->close_button);
  QVERIFY(!f.panel()->isVisible());
  QVERIFY(marker->isVisible());
  QVERIFY(f.records->recorder().recording());
  f.tap_tile(0);
  QCOMPARE(f.panel()->record_button->text(), QString("Stop"));
  const QString medium = f.mount_medium();
  f.tap(f.panel()->record_button);
  QCOMPARE(f.panel()->record_button->text(), QString("Record"));
  QVERIFY(!marker->isVisible());
  QTRY_COMPARE(scroll_on_page(), f.form.page_3->rect());

  // Stop says where the file went: the rows on disk, and the copy on the medium.
  QCOMPARE(f.recordings().size(), 1);
  const QString name = f.recordings().first();
  diag::RecordingNotice* notice = f.notice();
  QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 5000);
  QCOMPARE(notice->text_label->text(), QString("Recording saved: %1 (2 rows)\nCopied to %2").arg(name, medium));
  QCOMPARE(notice->parentWidget(), f.form.page_3);
  QCOMPARE(read_file(medium + "/" + name), f.recording(name));
  QVERIFY(boxes.seen.empty());
  // It takes no taps: a finger on it reaches what lies beneath.
  const QPoint on_notice = notice->mapTo(f.window.get(), notice->rect().center());
  QWidget* beneath = f.window->childAt(on_notice);
  QVERIFY(beneath && beneath != notice && !notice->isAncestorOf(beneath));
  struct FirstPress : QObject {
    QObject* receiver = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (!receiver && (e->type() == QEvent::TouchBegin || e->type() == QEvent::MouseButtonPress)) receiver = o;
      return false;
    }
  } press;
  qApp->installEventFilter(&press);
  static QPointingDevice* screen = QTest::createTouchDevice();
  QTest::touchEvent(f.window.get(), screen).press(0, on_notice, f.window.get());
  QTest::touchEvent(f.window.get(), screen).release(0, on_notice, f.window.get());
  qApp->removeEventFilter(&press);
  QVERIFY(press.receiver && press.receiver != notice && press.receiver != notice->text_label);
  // A wait that comes up takes it away.
  f.gate.close(diag::NavigationGate::Variant::DtcWait);
  QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 1000);
  f.gate.open(diag::NavigationGate::Variant::DtcWait);

  QCOMPARE(f.recordings().size(), 1);
  QTRY_COMPARE(f.recording(f.recordings().first()),
               QByteArray("time_s,utc,Engine Speed [rpm],Coolant [°C],Mode\r\n"
                          "0.250,2026-12-30T13:45:05.250Z,850,88,\"a, \"\"b\"\"\"\r\n"
                          "0.500,2026-12-30T13:45:05.500Z,,89,\r\n"));
  QVERIFY(boxes.seen.empty());
}

void LiveRecordsTest::leaving_the_page_ends_the_visit() {
  Fixture f;
  ModalBoxes boxes;
  f.tap_tile(0);
  f.tap(f.panel()->record_button);
  f.feed(1200, Json{{"RPM", 850}});
  QVERIFY(f.records->rec_marker()->isVisible());
  f.leave();
  QVERIFY(!f.panel()->isVisible());
  QVERIFY(!f.records->recorder().recording());
  QVERIFY(!f.records->rec_marker()->isVisible());
  // Said on the page the user went to, for 4 s; no medium, no copy.
  diag::RecordingNotice* notice = f.notice();
  QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 5000);
  QCOMPARE(notice->parentWidget(), f.form.page_2);
  QCOMPARE(notice->text_label->text(), QString("Recording saved: %1 (1 rows)").arg(f.recordings().first()));
  QTest::qWait(3000);
  QVERIFY(notice->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 2000);
  QTRY_COMPARE(f.recording(f.recordings().first()), QByteArray("time_s,utc,Engine Speed [rpm],Coolant [°C],Mode\r\n"
                                                               "0.200,2026-12-30T13:45:01.200Z,850,,\r\n"));
  // Reports while another page shows still reach the tiles, but are neither
  // charted nor recorded.
  f.feed(1400, Json{{"RPM", 900}});
  QCOMPARE(f.value("RPM")->text(), QString("900 rpm"));
  QCOMPARE(f.records->trends().series(0).size(), size_t(1));
  QVERIFY(boxes.seen.empty());

  // Leaving for a page whose wait covers it: only the log says it.
  LogCapture log;
  f.enter();
  f.tap_tile(0);
  f.tap(f.panel()->record_button);
  f.gate.close(diag::NavigationGate::Variant::DtcWait);
  f.leave();
  QTRY_VERIFY_WITH_TIMEOUT(log.any_contains("[LiveRecorder] Recording saved: live-"), 5000);
  pump(100);
  QVERIFY(!notice->isVisible());
}

void LiveRecordsTest::the_marker_and_the_notice_texts() {
  const std::pair<qint64, const char*> marks[] = {{-5, "● REC 0:00"},       {999, "● REC 0:00"},
                                                  {59999, "● REC 0:59"},    {60000, "● REC 1:00"},
                                                  {3599999, "● REC 59:59"}, {6000000, "● REC 100:00"}};
  for (const auto& [ms, text] : marks) QCOMPARE(LiveRecordsController::rec_marker_text(ms), QString(text));
  QCOMPARE(LiveRecordsController::saved_text("/tmp/device/recordings/live-20261230-134501.csv", 120),
           QString("Recording saved: live-20261230-134501.csv (120 rows)"));
}

void LiveRecordsTest::a_failed_copy_is_said_and_the_recording_kept() {
  Fixture f;
  ModalBoxes boxes;
  const QString medium = f.mount_medium();
  f.tap_tile(0);
  f.tap(f.panel()->record_button);
  f.feed(1200, Json{{"RPM", 850}});
  // The medium is full of the same names: every try is taken.
  const QString name = f.records->recorder().file_path().section('/', -1);
  const QString stem = name.left(name.size() - 4);
  write_file(medium + "/" + name, "x");
  for (int n = 2; n <= 100; ++n) write_file(medium + QString("/%1-%2.csv").arg(stem).arg(n), "x");
  f.tap(f.panel()->record_button);
  QTRY_VERIFY_WITH_TIMEOUT(f.notice()->isVisible(), 5000);
  QVERIFY2(f.notice()->text_label->text().startsWith(
               QString("Recording saved: %1 (1 rows)\nNot copied to %2: ").arg(name, medium)),
           qPrintable(f.notice()->text_label->text()));
  QCOMPARE(read_file(medium + "/" + name), QByteArray("x"));
  QVERIFY(f.recording(name).startsWith("time_s,utc,"));
  QVERIFY(boxes.seen.empty());
}

void LiveRecordsTest::failed_recordings_say_why_in_a_box_data() {
  QTest::addColumn<bool>("at_start");
  QTest::addColumn<QString>("reason");
  QTest::newRow("folder removed while recording") << false << "The file or its folder was removed.";
  QTest::newRow("folder cannot be made") << true << "The recording could not start: cannot create the folder ";
}

void LiveRecordsTest::failed_recordings_say_why_in_a_box() {
  QFETCH(bool, at_start);
  QFETCH(QString, reason);
  LiveRecordsController::Options options;
  options.limits.flush_ms = 20;
  Fixture f(options);
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  if (at_start) f.dev.write("recordings", "a file where the folder should be");
  f.tap_tile(0);
  f.tap(f.panel()->record_button);
  if (!at_start) {
    QVERIFY(f.records->recorder().recording());
    f.feed(1200, Json{{"RPM", 850}});
    QVERIFY(QDir(f.dev.paths().recordings_dir).removeRecursively());
  }
  // Our own box over the window, its title inside the frame; not modal.
  diag::NoticeBox* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = f.window->findChild<diag::NoticeBox*>()), 5000);
  QVERIFY(boxes.seen.empty());
  QVERIFY(box->isVisible());
  QCOMPARE(box->covered_widget(), f.window.get());
  QCOMPARE(box->title(), QString("Recording stopped"));
  QVERIFY2(box->text().startsWith(reason), qPrintable(box->text()));
  QVERIFY(box->title_label->isVisible() &&
          box->content_frame->geometry().contains(box->title_label->mapTo(box, box->title_label->rect().center())));
  QCOMPARE(box->buttons.size(), size_t(1));
  QCOMPARE(box->buttons[0]->text(), QString("OK"));
  QVERIFY(box->buttons[0]->height() >= diag::FINGER_PX);
  QCOMPARE(f.panel()->record_button->text(), QString("Record"));
  QVERIFY(!f.records->rec_marker()->isVisible());
  // The live stream goes on while the box shows.
  f.feed(1400, Json{{"RPM", 900}});
  QCOMPARE(f.figure("Now"), QString("900 rpm"));
  Finger::tap(box->buttons[0]);
  QTRY_VERIFY(!f.window->findChild<diag::NoticeBox*>());
}

QTEST_MAIN(LiveRecordsTest)
#include "test_live_records.moc"
