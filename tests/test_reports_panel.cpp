// The Reports panel: the history newest first with one line per entry, a tap
// showing an entry's codes, "Export PDF" through the caller's exporter and its box,
// the code lookup typed on the on-screen keyboard with a match's details and its
// document, and Close.
#include "records/dtc/reports_panel.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/widget_helpers.h"
#include "widgets/finger_rows.h"
#include "widgets/finger_scroll.h"
#include "widgets/keyboard_widget.h"
#include "widgets/notice_box.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using namespace diag;
using namespace diag::test;

namespace {

// Base time for the sample entries. Entries are placed in minutes after 05:12:44, so 48 minutes
// later reads 06:00, 138 gives 07:30 and 140 gives 07:32, the times the expected rows show without
// seconds.
const QDateTime T0(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC);

// Writes four entries oldest first through DtcHistory and returns what reading them back gives, so
// a panel fed from here also covers the stored form. Nothing is cleared first: a second call with
// the same device appends to the history already there.
std::vector<HistoryItem> sample_history(const TempDevice& dev) {
  DtcHistory history(dev.paths());
  auto add = [&](int minutes, DtcEvent event, std::optional<QString> vin, QStringList stored, QStringList pending,
                 QStringList permanent) {
    history.append(
        make_history_entry(event, VehicleIdentity{vin, {}, {}}, stored, pending, permanent, T0.addSecs(minutes * 60)));
  };
  // Two stored, one pending and one permanent code make this the entry counted as "4 codes". It is
  // the oldest, so it is expected in row 3 of the panel.
  add(0, DtcEvent::Read, QStringLiteral("MA3FXEB1S00123456"), {"P0300", "P0301"}, {"P0420"}, {"P0168"});
  // A VIN that is absent here and one that is an empty string in the next entry are both expected
  // as "unknown VIN". The single stored code checks the singular "1 code".
  add(48, DtcEvent::Clear, std::nullopt, {"P0300"}, {}, {});
  add(138, DtcEvent::Read, QString(), {}, {}, {});
  // The markup and the line break in this VIN check that a row stays plain text on one line: the
  // break is expected as a space and the tags as literal characters.
  add(140, DtcEvent::Read, QStringLiteral("<b>A\nB</b>"), {"U0100", "U0101"}, {}, {});
  return history.read();
}

// Reads the display text straight from the model, so rows scrolled out of the view are included.
QStringList rows(const QAbstractItemModel* model) {
  QStringList out;
  for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
  return out;
}

// Clicks the middle of a row. The row is scrolled into view first because visualRect is in
// viewport coordinates and the click has to land inside the viewport, which matters for a row such
// as 9999.
void tap_row(QListView* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// A tap of a finger on a touch screen, released `wobble` away from where it landed.
void touch_tap_row(QListView* list, int row, QPoint wobble = {}) {
  // One touch device is created on the first call and shared by the later ones.
  static QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  const QModelIndex index = list->model()->index(row, 0);
  list->scrollTo(index);
  const QPoint at = list->visualRect(index).center();
  // The sequence object is a temporary that sends its event when the statement ends, so press,
  // move and release arrive as three separate touch events.
  QTest::touchEvent(list->viewport(), screen).press(0, at);
  QTest::touchEvent(list->viewport(), screen).move(0, at + wobble);
  QTest::touchEvent(list->viewport(), screen).release(0, at + wobble);
}

// Finds an on-screen key by its exact, case-sensitive label, such as "p" or "Shift". Returns null
// when no key carries that text.
QPushButton* key(ReportsPanel& panel, const QString& text) {
  for (auto* b : panel.keyboard->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

// Drives a real panel inside a shown host widget. A fresh host is made before each test and
// deleted after it, while the temporary device is shared by the whole run.
class TestReportsPanel : public QObject {
  Q_OBJECT

 private slots:
  // The rows show times without a zone. Fixing the zone before the first test keeps 05:12 the
  // expected text on a machine set to another zone.
  void initTestCase() { qputenv("TZ", "UTC"); }
  void init() {
    host_ = new QWidget;
    host_->resize(881, 600);
    host_->show();
    // The tests rely on isVisible and on clicks reaching widgets, which need the host on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(host_));
  }
  // Deleting the host also deletes a panel still attached to it, and with the panel the model
  // testers it owns.
  void cleanup() { delete host_; }

  void lists_the_history_newest_first();
  void an_empty_history_says_so();
  void a_tap_shows_the_codes_of_the_entry();
  void export_pdf_calls_the_exporter_and_shows_its_box();
  void code_lookup_lists_matches_as_the_user_types();
  void nothing_matching_says_so();
  void a_tapped_match_shows_its_details_and_document();
  void the_last_of_10000_entries_can_be_tapped();
  void finger_rows_press_select_and_scroll();
  void close_removes_the_panel();

 private:
  // Every model of the panel is checked by Qt's model tester for as long as the
  // panel lives: each reset and each row read in the tests goes through it.
  ReportsPanel* open_panel(std::vector<HistoryItem> items) {
    // The panel starts without a parent. Attaching it hands it to the host, so a test need not
    // delete it.
    auto* panel = new ReportsPanel(std::move(items));
    panel->attach_to(host_);
    // The casts give the braced list one element type. QtTest mode turns an inconsistency found by
    // a tester into a failure of the running test.
    for (QAbstractItemModel* model :
         {static_cast<QAbstractItemModel*>(panel->history_model), static_cast<QAbstractItemModel*>(panel->code_model),
          static_cast<QAbstractItemModel*>(panel->match_model)})
      new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, panel);
    return panel;
  }
  QWidget* host_ = nullptr;
  TempDevice dev_;
};

// Besides the order, the expected rows pin the code count as the sum over the three kinds and its
// wording: "0 codes", "1 code", "2 codes". The exact comparison needs dev_ to hold no earlier
// entries.
void TestReportsPanel::lists_the_history_newest_first() {
  ReportsPanel* panel = open_panel(sample_history(dev_));
  QCOMPARE(rows(panel->history_model), (QStringList{
                                           "2026-12-30 07:32 · read · <b>A B</b> · 2 codes",
                                           "2026-12-30 07:30 · read · unknown VIN · 0 codes",
                                           "2026-12-30 06:00 · clear · unknown VIN · 1 code",
                                           "2026-12-30 05:12 · read · MA3FXEB1S00123456 · 4 codes",
                                       }));
  QVERIFY(panel->history_list->isVisible());
  QVERIFY(!panel->empty_label->isVisible());
  QCOMPARE(panel->parentWidget(), host_);
  // Attaching has to fill the host, so the panel covers whatever lies beneath it.
  QCOMPARE(panel->size(), host_->size());
}

void TestReportsPanel::an_empty_history_says_so() {
  ReportsPanel* panel = open_panel({});
  QVERIFY(panel->empty_label->isVisible());
  QCOMPARE(panel->empty_label->text(), QStringLiteral("No DTC history yet"));
  QVERIFY(!panel->history_list->isVisible());
  // With no entry to select and no exporter set, there is nothing to export.
  QVERIFY(!panel->export_button->isEnabled());

  // New items (a reset the model tester watches) replace the notice with the list.
  const TempDevice dev;
  // A device of its own gives exactly four rows. The shared dev_ already has entries appended by
  // other tests.
  panel->set_items(sample_history(dev));
  QCOMPARE(panel->history_model->rowCount(), 4);
  QVERIFY(!panel->empty_label->isVisible());
  QVERIFY(panel->history_list->isVisible());
}

void TestReportsPanel::a_tap_shows_the_codes_of_the_entry() {
  ReportsPanel* panel = open_panel(sample_history(dev_));
  // No entry is selected when the panel opens, so the code list starts empty.
  QCOMPARE(panel->code_model->rowCount(), 0);
  tap_row(panel->history_list, 3);
  // Codes come grouped as stored, pending, permanent, with the description on a second line. For
  // P0168 the expected second line is a reference to the document in place of a description.
  QCOMPARE(rows(panel->code_model), (QStringList{
                                        "Stored : P0300\nRandom/Multiple Cylinder Misfire Detected",
                                        "Stored : P0301\nCylinder 1 Misfire Detected",
                                        "Pending : P0420\nCatalyst System Efficiency Below Threshold (Bank 1)",
                                        "Permanent : P0168\nPlease refer DTC Document",
                                    }));
  // A second tap replaces the codes shown before; the four rows of the earlier entry must be gone.
  tap_row(panel->history_list, 2);
  QCOMPARE(rows(panel->code_model), QStringList{"Stored : P0300\nRandom/Multiple Cylinder Misfire Detected"});
}

void TestReportsPanel::export_pdf_calls_the_exporter_and_shows_its_box() {
  ReportsPanel* panel = open_panel(sample_history(dev_));
  tap_row(panel->history_list, 3);
  QVERIFY(!panel->export_button->isEnabled());  // nothing to export with yet

  std::vector<DtcHistoryEntry> exported;
  // The exporter keeps a reference to the local vector, so it may run only while this function
  // does. Its return value is the text the box shows.
  panel->set_exporter([&](const DtcHistoryEntry& e) {
    exported.push_back(e);
    return QStringLiteral("Report saved to /r/report-x.pdf\n<i>Copied</i>");
  });
  // Export needs both a selected entry and an exporter. The entry was tapped earlier, so setting
  // the exporter enables the button at once, without a new tap.
  QVERIFY(panel->export_button->isEnabled());
  ModalBoxes boxes(ModalBoxes::Otherwise::Ok);
  QTest::mouseClick(panel->export_button, Qt::LeftButton);
  // One click exports one entry, and the checks that follow show that it is the tapped row 3, the
  // oldest, with its VIN, permanent code and time intact.
  QCOMPARE(exported.size(), size_t(1));
  QCOMPARE(exported[0].vin, std::optional<QString>("MA3FXEB1S00123456"));
  QCOMPARE(exported[0].permanent, QStringList{"P0168"});
  QCOMPARE(exported[0].time, T0);
  // Our own box over the panel, not a modal message box: title inside the frame.
  QVERIFY(boxes.seen.empty());
  auto* box = panel->findChild<diag::NoticeBox*>();
  QVERIFY(box && box->isVisible());
  QCOMPARE(box->title(), QStringLiteral("Export PDF"));
  QCOMPARE(box->text(), QStringLiteral("Report saved to /r/report-x.pdf\n<i>Copied</i>"));
  // Plain text keeps "<i>" visible as typed; automatic format detection could render it as markup.
  QCOMPARE(box->text_label->textFormat(), Qt::PlainText);
  QSignalSpy answered(box, &diag::NoticeBox::answered);
  Finger::tap(box->buttons.at(0));
  QCOMPARE(answered.size(), 1);
  // The box goes away after its answer, possibly a moment later, hence the retrying check.
  QTRY_VERIFY(!panel->findChild<diag::NoticeBox*>());

  // A new history drops the selection.
  panel->set_items(sample_history(dev_));
  QVERIFY(!panel->export_button->isEnabled());
}

void TestReportsPanel::code_lookup_lists_matches_as_the_user_types() {
  ReportsPanel* panel = open_panel(sample_history(dev_));
  QTest::mouseClick(panel->lookup_button, Qt::LeftButton);
  QCOMPARE(panel->views->currentIndex(), 1);
  QVERIFY(panel->keyboard->isVisible());
  QCOMPARE(panel->match_model->rowCount(), 0);

  // A Shift left on in an earlier visit is off when the lookup opens again.
  QTest::mouseClick(key(*panel, "Shift"), Qt::LeftButton);
  // Leaves Shift on deliberately, so that going back and opening the lookup again has something to
  // reset.
  QVERIFY(panel->keyboard->shift_on);
  QTest::mouseClick(panel->back_button, Qt::LeftButton);
  QTest::mouseClick(panel->lookup_button, Qt::LeftButton);
  QVERIFY(!panel->keyboard->shift_on);

  // Letters go into the field in capitals, digits stay digits.
  for (const char* k : {"p", "0", "4", "2", "0"}) QTest::mouseClick(key(*panel, k), Qt::LeftButton);
  QCOMPARE(panel->lookup_field->text(), QStringLiteral("P0420"));
  // A full code narrows the list to one row, which joins code and description on one line.
  QCOMPARE(rows(panel->match_model), QStringList{"P0420 · Catalyst System Efficiency Below Threshold (Bank 1)"});

  QTest::mouseClick(key(*panel, "⌫"), Qt::LeftButton);
  QCOMPARE(panel->lookup_field->text(), QStringLiteral("P042"));
  // Removing the last digit widens the search at once: the prefix P042 gives ten rows, the first
  // two being P0420 and P0421.
  QCOMPARE(panel->match_model->rowCount(), 10);

  // Four presses empty the field, which still holds "P042", before the word search starts.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(key(*panel, "⌫"), Qt::LeftButton);
  for (const char* k : {"b", "a", "n", "k"}) QTest::mouseClick(key(*panel, k), Qt::LeftButton);
  QTest::mouseClick(key(*panel, "Space"), Qt::LeftButton);
  QTest::mouseClick(key(*panel, "2"), Qt::LeftButton);
  QCOMPARE(panel->lookup_field->text(), QStringLiteral("BANK 2"));
  // A broad phrase has more matches than the panel lists, so the count stops at the limit.
  QCOMPARE(panel->match_model->rowCount(), CODE_LOOKUP_LIMIT);

  // A technician's word finds the table's.
  for (int i = 0; i < 6; ++i) QTest::mouseClick(key(*panel, "⌫"), Qt::LeftButton);
  // "oxygen" does not occur in the expected row, which says "O2 Sensor", so a plain text
  // comparison would not find it.
  for (const char* k : {"o", "x", "y", "g", "e", "n"}) QTest::mouseClick(key(*panel, k), Qt::LeftButton);
  QVERIFY(rows(panel->match_model).contains("P0130 · O2 Sensor Circuit (Bank 1 Sensor 1)"));

  QTest::mouseClick(panel->back_button, Qt::LeftButton);
  QCOMPARE(panel->views->currentIndex(), 0);
}

void TestReportsPanel::nothing_matching_says_so() {
  ReportsPanel* panel = open_panel({});
  QTest::mouseClick(panel->lookup_button, Qt::LeftButton);
  QVERIFY(!panel->no_match_label->isVisible());  // nothing typed is no failed search
  for (const char* k : {"z", "z", "q", "x"}) QTest::mouseClick(key(*panel, k), Qt::LeftButton);
  QVERIFY(panel->no_match_label->isVisible());
  QCOMPARE(panel->no_match_label->text(), QStringLiteral("No matching codes"));
  QVERIFY(!panel->match_list->isVisible());
  // Three of the four letters go, leaving "Z". The notice must then give way to the list again, so
  // the two are swapped on each change and not just once.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(key(*panel, "⌫"), Qt::LeftButton);
  QCOMPARE(panel->lookup_field->text(), QStringLiteral("Z"));
  QVERIFY(!panel->no_match_label->isVisible());
  QVERIFY(panel->match_list->isVisible());
}

void TestReportsPanel::a_tapped_match_shows_its_details_and_document() {
  ReportsPanel* panel = open_panel({});
  QStringList asked;
  // Records the codes the panel asks about and claims a document for P0420 alone, which gives one
  // match with a document and one without.
  panel->set_document_check([&](const QString& code) {
    asked << code;
    return code == "P0420";
  });
  QSignalSpy requested(panel, &ReportsPanel::document_requested);
  QTest::mouseClick(panel->lookup_button, Qt::LeftButton);
  for (const char* k : {"p", "0", "4", "2"}) QTest::mouseClick(key(*panel, k), Qt::LeftButton);
  QCOMPARE(panel->match_model->rowCount(), 10);

  // A finger's tap that wobbles a little.
  touch_tap_row(panel->match_list, 0, QPoint(3, 2));
  // The change of page is awaited, since it need not have happened by the time the touch events
  // return.
  QTRY_COMPARE(panel->views->currentWidget(), panel->details_view);
  // Exactly one question, for the tapped code: the ten listed matches are not checked for
  // documents beforehand.
  QCOMPARE(asked, QStringList{"P0420"});
  QCOMPARE(panel->details_code->text(), QStringLiteral("P0420"));
  QCOMPARE(panel->details_description->text(), QStringLiteral("Catalyst System Efficiency Below Threshold (Bank 1)"));
  QVERIFY(panel->open_document_button->isVisible());
  QVERIFY(!panel->details_no_document->isVisible());
  QVERIFY(panel->open_document_button->height() >= 48);
  QVERIFY(panel->details_back_button->height() >= 48);
  QVERIFY(panel->open_document_button->styleSheet().contains(":pressed"));
  QTest::mouseClick(panel->open_document_button, Qt::LeftButton);
  // The panel asks for the document through a signal that carries the code; opening it is left to
  // whoever listens.
  QCOMPARE(requested.size(), 1);
  QCOMPARE(requested[0][0].toString(), QStringLiteral("P0420"));

  // Back to the matches as they were; one without a document offers none.
  QTest::mouseClick(panel->details_back_button, Qt::LeftButton);
  QCOMPARE(panel->views->currentIndex(), 1);
  QCOMPARE(panel->lookup_field->text(), QStringLiteral("P042"));
  touch_tap_row(panel->match_list, 1);
  QTRY_COMPARE(panel->views->currentWidget(), panel->details_view);
  QCOMPARE(panel->details_code->text(), QStringLiteral("P0421"));
  QVERIFY(!panel->open_document_button->isVisible());
  QVERIFY(panel->details_no_document->isVisible());
  // Viewing P0421, which has no document, must not add a request to the earlier one.
  QCOMPARE(requested.size(), 1);
}

void TestReportsPanel::the_last_of_10000_entries_can_be_tapped() {
  std::vector<HistoryItem> items;
  items.reserve(10000);
  // Item i lies i seconds before T0, so the items are already newest first and item 9999 belongs
  // in the last row.
  for (int i = 0; i < 10000; ++i)
    items.push_back(HistoryItem::from_entry(make_history_entry(DtcEvent::Read,
                                                               VehicleIdentity{QStringLiteral("VIN%1").arg(i), {}, {}},
                                                               {"P0300"}, {}, {}, T0.addSecs(-i))));
  ReportsPanel* panel = open_panel(std::move(items));
  QCOMPARE(panel->history_model->rowCount(), 10000);
  tap_row(panel->history_list, 9999);
  QCOMPARE(panel->history_list->currentIndex().row(), 9999);
  QCOMPARE(rows(panel->code_model), QStringList{"Stored : P0300\nRandom/Multiple Cylinder Misfire Detected"});
}

// The history's rows are finger-sized and drawn pressed under the finger; a
// wobbly tap selects, a drag scrolls the list and selects nothing; the panel's
// buttons are finger-sized too.
void TestReportsPanel::finger_rows_press_select_and_scroll() {
  std::vector<HistoryItem> items;
  for (int i = 0; i < 40; ++i)
    items.push_back(HistoryItem::from_entry(make_history_entry(DtcEvent::Read,
                                                               VehicleIdentity{QStringLiteral("VIN%1").arg(i), {}, {}},
                                                               {"P0300"}, {}, {}, T0.addSecs(-i))));
  ReportsPanel* panel = open_panel(std::move(items));
  QListView* list = panel->history_list;
  QWidget* viewport = list->viewport();
  // Nothing has been tapped yet, so the code list is empty and has no row to measure. The second
  // condition lets that pass, and its row height is checked further down once an entry is
  // selected.
  for (QListView* l : {panel->history_list, panel->code_list})
    QVERIFY(l->sizeHintForRow(0) >= FINGER_PX || l->model()->rowCount() == 0);
  QVERIFY(list->visualRect(list->model()->index(0, 0)).height() >= FINGER_PX);
  for (QPushButton* b : {panel->export_button, panel->lookup_button, panel->close_button})
    QVERIFY2(b->height() >= FINGER_PX, qPrintable(b->text()));

  auto* rows_delegate = qobject_cast<FingerRowDelegate*>(list->itemDelegate());
  QVERIFY(rows_delegate);
  const QPoint row1 = list->visualRect(list->model()->index(1, 0)).center();
  Finger::press(viewport, row1);
  // The pressed look may come a little after the touch, so it is awaited before the finger moves.
  QTRY_COMPARE(rows_delegate->pressed().row(), 1);
  QTest::qWait(100);
  Finger::move(viewport, row1 + QPoint(3, 4));
  Finger::release(viewport, row1 + QPoint(3, 4));
  // The release has to clear the pressed row immediately; a wobble of 5 pixels, from 3 across and
  // 4 down, still counts as a tap.
  QVERIFY(!rows_delegate->pressed().isValid());
  QCOMPARE(list->currentIndex().row(), 1);
  QCOMPARE(panel->code_model->rowCount(), 1);
  QVERIFY(panel->code_list->sizeHintForRow(0) >= FINGER_PX);

  QScrollBar* bar = list->verticalScrollBar();
  const int before = bar->value();
  // The finger travels from near the bottom of the viewport to near its top. The list can glide on
  // after the release, so the position is read once the scroller rests.
  Finger::drag(viewport, QPoint(200, viewport->height() - 10), QPoint(200, 10));
  QVERIFY(wait_until_scroller_rests(viewport));
  QVERIFY2(bar->value() > before + 100, qPrintable(QString::number(bar->value())));
  QCOMPARE(list->currentIndex().row(), 1);  // the drag selected nothing
  QVERIFY(!rows_delegate->pressed().isValid());
}

void TestReportsPanel::close_removes_the_panel() {
  // A guarded pointer, because the panel deletes itself: it turns null when the panel is gone.
  QPointer<ReportsPanel> panel = open_panel(sample_history(dev_));
  QSignalSpy closed(panel.data(), &ReportsPanel::closed);
  QTest::mouseClick(panel->close_button, Qt::LeftButton);
  QCOMPARE(closed.size(), 1);
  // Deletion may wait for the event loop, so the pointer is polled and not read once right after
  // the click.
  QTRY_VERIFY(panel.isNull());
  QVERIFY(host_->findChildren<ReportsPanel*>().isEmpty());
}

QTEST_MAIN(TestReportsPanel)
#include "test_reports_panel.moc"
