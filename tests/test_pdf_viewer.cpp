// The DTC document viewer: the overlay over the page, the document path per engine
// type (and what never becomes a path), page and zoom buttons, kinetic scrolling,
// resize following and the navigation it closes and opens again.
#include "pages/code_document.h"
#include "pages/pdf.h"
#include "pages/viewer/pdf_viewer.h"
#include "support/test_support.h"
#include "support/touch.h"
#include "support/unusual_files.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "ui/ui_loader_page.hpp"
#include "widgets/navigation_gate.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace diag;
using diag::test::LogCapture;
using diag::test::SpecialFile;
using diag::test::TempDevice;

using diag::test::Finger;

namespace {

// A real PDF of `pages` A4 pages, each with its number in large type.
void write_pdf(const QString& path, int pages) {
  // Makes the folders first, because the writer creates the file but not the directories above it,
  // and the callers pass paths several levels deep in a new device folder.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // At 72 dots per inch one painter unit is one point, so the coordinates below are points on an
  // A4 sheet of about 595 by 842.
  writer.setResolution(72);
  // Declared after the writer, so it is destroyed before it. Ending the painting completes the
  // file, and callers can load it as soon as this function returns.
  QPainter p(&writer);
  for (int i = 0; i < pages; ++i) {
    // A new writer already stands on its first page, so a page is added from the second round on.
    // Calling it for i = 0 too would put a blank page in front and make a 3-page document 4 pages
    // long.
    if (i > 0) writer.newPage();
    QFont f = p.font();
    f.setPointSize(40);
    p.setFont(f);
    p.drawText(QRect(0, 0, 500, 200), Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
    p.drawRect(50, 250, 400, 400);
  }
}

// Searches the whole tree under root and returns the first button whose text equals the caption
// exactly, arrows included: "Next" does not find "Next ▶". Gives nullptr when there is none, so a
// caption changed in the pages must be changed in these tests as well.
QPushButton* button(QWidget* root, const QString& caption) {
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

}  // namespace

// Qt Test runs init() before and cleanup() after every test slot, and again for each data row, so
// rows share no files, window or gate. A slot whose name ends in _data fills the table for the
// slot of the same name without the suffix and is not a test itself.
class TestPdfViewer : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void document_shows_at_first_page_with_buttons();
  void page_buttons_stay_in_bounds();
  void a_finger_drags_the_document();
  void next_after_scrolling_lands_on_page_top();
  void zoom_sequence();
  void kinetic_scrolling_on_the_viewport();
  void no_document_data();
  void no_document();
  void invalid_pdf_gives_empty_view();
  void special_document_files_are_refused_data();
  void special_document_files_are_refused();
  void close_reopens_navigation_and_destroys_overlay();
  void close_without_show_only_hides();
  void overlay_follows_page_resize();
  void safe_path_parts_data();
  void safe_path_parts();
  void simulator_writes_sample_documents_where_absent();
  void has_code_document_agrees_with_the_viewer_data();
  void has_code_document_agrees_with_the_viewer();

 private:
  InfoPage* open(const QString& code);

  std::unique_ptr<TempDevice> dev_;
  // Owned by the fixture through a raw pointer: made in init() and deleted in cleanup().
  QWidget* window_ = nullptr;
  Form form_;
  // Constructed from form_, which is declared before it and so is destroyed after it when the
  // fixture ends.
  std::unique_ptr<NavigationGate> gate_;
};

void TestPdfViewer::init() {
  dev_ = std::make_unique<TempDevice>();
  // The engine type names the folder below configs/dtc, so with this default P0300 is looked up at
  // configs/dtc/Jeep/P0300.pdf. Tests for other engine types overwrite or remove the file.
  dev_->write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Jeep"}}}});
  // Drops the widget pointers of the previous test, whose window is already deleted, before the
  // new window is made.
  form_ = Form{};
  window_ = diag::test::make_form_window(form_, [](Form& f) -> QWidget* { return f.page_4; });
  gate_ = std::make_unique<NavigationGate>(form_);
  // Navigation starts open and the settings button enabled, so that the later checks that an
  // overlay shuts both cannot pass by accident.
  gate_->open(NavigationGate::Variant::Sidebar);
  form_.btnSetting->setEnabled(true);
}

// The window goes first, so that the widgets built on the device's paths are gone before the
// device is.
void TestPdfViewer::cleanup() {
  delete window_;
  window_ = nullptr;
  dev_.reset();
}

// Goes through the three steps in their order: build without a parent, attach to the page, then
// show, which picks the document or the notice and shuts the gate. From attach_to() on the page is
// the parent, so tests do not delete the result. Closing the overlay destroys it, so a test that
// clicks Close keeps it in a QPointer.
InfoPage* TestPdfViewer::open(const QString& code) {
  auto* overlay = new InfoPage(nullptr, 1024, 600, QStringLiteral("rgba(0, 0, 0, 180)"), dev_->paths());
  overlay->attach_to(form_.page_4);
  overlay->show_pdf(*gate_, code);
  return overlay;
}

void TestPdfViewer::document_shows_at_first_page_with_buttons() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 3);
  InfoPage* overlay = open("P0300");

  QVERIFY(overlay->isVisible());
  QCOMPARE(overlay->parentWidget(), form_.page_4);
  QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), form_.page_4->size()));
  // The frame's size goes with the size given to the constructor, not with the page: 819 is 80% of
  // 1024 cut to a whole number, and 540 is 90% of 600.
  QCOMPARE(overlay->content_frame->size(), QSize(819, 540));
  QVERIFY(overlay->pdf_viewer);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(overlay->pdf_viewer);
  // The document takes the first place in the layout, the same place the notice takes when there
  // is no document.
  QCOMPARE(overlay->content_layout->itemAt(0)->widget(), viewer);
  QCOMPARE(viewer->pdf_document->status(), QPdfDocument::Status::Ready);
  QCOMPARE(viewer->pdf_document->pageCount(), 3);
  // Pages count from 0, so the sheet printed "Page 1" is page 0. The viewer's current_page and the
  // navigator's currentPage() are two separate values: they agree here, but scrolling can move
  // them apart.
  QCOMPARE(viewer->current_page, 0);
  QCOMPARE(viewer->zoom_factor, 1.0);
  // QPdfView applies its zoom factor in Custom mode alone; in the fitting modes the factor would
  // be stored without effect, so mode and factor are checked together.
  QCOMPARE(viewer->pdf_viewer->zoomMode(), QPdfView::ZoomMode::Custom);
  QCOMPARE(viewer->pdf_viewer->zoomFactor(), 1.0);
  // MultiPage lays all pages out in one scrollable column, which lets a drag run from one page
  // into the next.
  QCOMPARE(viewer->pdf_viewer->pageMode(), QPdfView::PageMode::MultiPage);
  QCOMPARE(viewer->pdf_viewer->pageNavigator()->currentPage(), 0);
  for (const char* caption : {"◀ Previous", "Next ▶", "Zoom -", "Zoom +"}) QVERIFY2(button(viewer, caption), caption);
  QVERIFY(button(overlay, "Close"));
  QVERIFY(!overlay->message_label);

  // The window's navigation is shut while the document is open.
  QVERIFY(!form_.listWidget->isEnabled());
  QVERIFY(!form_.btnSetting->isEnabled());
  QVERIFY(!form_.sidebar_enabled);
}

// A finger drag scrolls the document; its scroller keeps the defaults but for
// the deceleration.
void TestPdfViewer::a_finger_drags_the_document() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 3);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(open("P0300")->pdf_viewer);
  QVERIFY(viewer);
  QWidget* viewport = viewer->pdf_viewer->viewport();
  QScrollBar* bar = viewer->pdf_viewer->verticalScrollBar();
  // Layout and page sizes arrive through the event loop, so wait for them. The height matters as
  // well: just over 200 pixels still gives a drag from about y = 181 up to 20, some 160 pixels,
  // enough for the 100 expected below.
  QTRY_VERIFY(viewport->height() > 200 && bar->maximum() > 0);
  const QScrollerProperties props = QScroller::scroller(viewport)->scrollerProperties();
  const QScrollerProperties defaults;
  for (auto metric : {QScrollerProperties::DragStartDistance, QScrollerProperties::MousePressEventDelay,
                      QScrollerProperties::MaximumClickThroughVelocity})
    QCOMPARE(props.scrollMetric(metric), defaults.scrollMetric(metric));
  QCOMPARE(props.scrollMetric(QScrollerProperties::DecelerationFactor).toReal(), 0.05);
  const int before = bar->value();
  // The finger moves up, which pushes the content up and makes the scroll bar's value grow.
  Finger::drag(viewport, QPoint(viewport->width() / 2, viewport->height() - 20), QPoint(viewport->width() / 2, 20));
  // The content glides on after the finger is lifted, so the bar is read when the scroller has
  // come to rest.
  QVERIFY(diag::test::wait_until_scroller_rests(viewport));
  QVERIFY2(bar->value() > before + 100, qPrintable(QString::number(bar->value())));
  QCOMPARE(viewer->current_page, 0);  // only the buttons move it
}

void TestPdfViewer::page_buttons_stay_in_bounds() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 3);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(open("P0300")->pdf_viewer);
  QVERIFY(viewer);
  QPdfPageNavigator* nav = viewer->pdf_viewer->pageNavigator();

  QTest::mouseClick(button(viewer, "◀ Previous"), Qt::LeftButton);
  QCOMPARE(viewer->current_page, 0);
  // Three pages end at index 2, so the third click has nowhere to go and must leave the page at 2.
  const int expected[] = {1, 2, 2};
  for (int page : expected) {
    QTest::mouseClick(button(viewer, "Next ▶"), Qt::LeftButton);
    QCOMPARE(viewer->current_page, page);
    // The click sets current_page at once, but the view's navigator may follow later, hence the
    // direct comparison above and the polling here.
    QTRY_COMPARE_WITH_TIMEOUT(nav->currentPage(), page, 2000);
  }
  // Also shows that the third Next was not counted silently: had the counter run on to 3, one step
  // back would give 2 instead of 1.
  QTest::mouseClick(button(viewer, "◀ Previous"), Qt::LeftButton);
  QCOMPARE(viewer->current_page, 1);
  QTRY_COMPARE_WITH_TIMEOUT(nav->currentPage(), 1, 2000);
}

void TestPdfViewer::next_after_scrolling_lands_on_page_top() {
  // Scrolling moves the view's own page; the buttons still go from the page they
  // last reached, and always to the top of the target page.
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 3);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(open("P0300")->pdf_viewer);
  QVERIFY(viewer);
  QScrollBar* bar = viewer->pdf_viewer->verticalScrollBar();
  // Until the pages are laid out the bar has no range, and a jump to another page could not show
  // in its value.
  QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 2000);

  viewer->next_page();
  QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 2000);
  // The top of page 1 in scroll units is measured, not computed, as it depends on the view's
  // margins, page spacing and screen resolution.
  const int page1_top = bar->value();
  // Brings current_page back to 0, so that the scrolling below leaves the two page values apart.
  viewer->prev_page();
  QTRY_VERIFY_WITH_TIMEOUT(bar->value() < page1_top, 2000);

  bar->setValue(page1_top + 40);  // a finger drag into page 1
  // The case is set up when the view says page 1 while current_page is still 0.
  QTRY_COMPARE_WITH_TIMEOUT(viewer->pdf_viewer->pageNavigator()->currentPage(), 1, 2000);
  // Counts 0 + 1 = 1, not 1 + 1 = 2. The view is on page 1 already, but it must still move back
  // the 40 units to the top of that page.
  viewer->next_page();
  QCOMPARE(viewer->current_page, 1);
  QTRY_COMPARE_WITH_TIMEOUT(bar->value(), page1_top, 2000);
}

void TestPdfViewer::zoom_sequence() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 1);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(open("P0300")->pdf_viewer);
  QVERIFY(viewer);
  QPushButton* minus = button(viewer, "Zoom -");
  // Each click takes off 0.1, so seven lead from 1.0 to about 0.3. Repeated subtraction of 0.1
  // leaves a small binary rounding error, which here ends just above the limit.
  for (int i = 0; i < 7; ++i) QTest::mouseClick(minus, Qt::LeftButton);
  QVERIFY(viewer->zoom_factor > 0.3);  // 0.30000000000000016: one more step is allowed
  QTest::mouseClick(minus, Qt::LeftButton);
  // Compared with a tolerance because of that rounding, whereas the view's factor in the next
  // check must equal the viewer's own value.
  QVERIFY(qAbs(viewer->zoom_factor - 0.2) < 1e-9);
  QCOMPARE(viewer->pdf_viewer->zoomFactor(), viewer->zoom_factor);
  // From 0.2 a further click changes nothing: the viewer has stopped at its lower end.
  QTest::mouseClick(minus, Qt::LeftButton);
  QVERIFY(qAbs(viewer->zoom_factor - 0.2) < 1e-9);

  QPushButton* plus = button(viewer, "Zoom +");
  // Thirty steps of 0.1 from 0.2 give 3.2, so no upper limit is met in this range.
  for (int i = 0; i < 30; ++i) QTest::mouseClick(plus, Qt::LeftButton);
  QVERIFY(qAbs(viewer->zoom_factor - 3.2) < 1e-9);
  QCOMPARE(viewer->pdf_viewer->zoomMode(), QPdfView::ZoomMode::Custom);
  QCOMPARE(viewer->pdf_viewer->zoomFactor(), viewer->zoom_factor);
}

void TestPdfViewer::kinetic_scrolling_on_the_viewport() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 2);
  PDFViewer* viewer = qobject_cast<PDFViewer*>(open("P0300")->pdf_viewer);
  QVERIFY(viewer);
  QWidget* viewport = viewer->pdf_viewer->viewport();
  // Must come before QScroller::scroller(), which creates a scroller for a widget that has none
  // and would make this check pass whatever the viewer did.
  QVERIFY(QScroller::hasScroller(viewport));
  // Grabbing again would register a new gesture id, so only check that one is held.
  QVERIFY(QScroller::grabbedGesture(viewport) != Qt::GestureType(0));
  const QScrollerProperties props = QScroller::scroller(viewport)->scrollerProperties();
  QCOMPARE(props.scrollMetric(QScrollerProperties::DecelerationFactor).toDouble(), 0.05);
  // Everything else keeps the defaults.
  QCOMPARE(props.scrollMetric(QScrollerProperties::MaximumVelocity),
           QScrollerProperties().scrollMetric(QScrollerProperties::MaximumVelocity));
}

void TestPdfViewer::no_document_data() {
  QTest::addColumn<QByteArray>("config");  // empty: no config.json
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("existing");      // a real PDF placed here (relative to the root)
  QTest::addColumn<QString>("config_error");  // expected "⚠️ Error loading config: ..." part, or empty

  const QByteArray jeep = R"({"can_port": {"Engine_type": "Jeep"}})";
  QTest::newRow("no file for the code") << jeep << "P0300"
                                        << "configs/dtc/Jeep/P0420.pdf"
                                        << "";
  // "Wire" is looked up like a trouble code, in the folder of the engine type; a diagram of
  // another type is not borrowed.
  QTest::newRow("no wiring diagram") << jeep << "Wire"
                                     << "configs/dtc/Maruti/Wire.pdf"
                                     << "";
  QTest::newRow("file of another engine type") << QByteArray(R"({"can_port": {"Engine_type": "Maruti"}})") << "P0300"
                                               << "configs/dtc/Jeep/P0300.pdf"
                                               << "";
  // There is no default engine type: the Jeep document is there, but without the configuration it
  // is not shown. "*" accepts any error text after the prefix.
  QTest::newRow("config.json missing") << QByteArray() << "P0300"
                                       << "configs/dtc/Jeep/P0300.pdf"
                                       << "*";
  QTest::newRow("config.json not JSON") << QByteArray("{oops") << "P0300"
                                        << "configs/dtc/Jeep/P0300.pdf"
                                        << "*";
  // With an empty engine type the joined path would shrink to configs/dtc/P0300.pdf, so a real PDF
  // waits exactly there to show that the lookup is refused and not merely unlucky.
  QTest::newRow("Engine_type empty") << QByteArray(R"({"can_port": {"Engine_type": ""}})") << "P0300"
                                     << "configs/dtc/P0300.pdf"
                                     << "Engine_type missing in config.json";
  QTest::newRow("Engine_type absent") << QByteArray(R"({"can_port": {}})") << "P0300"
                                      << "configs/dtc/P0300.pdf"
                                      << "Engine_type missing in config.json";
  // What comes from outside never walks the file system.
  QTest::newRow("code climbs out") << jeep << "../x"
                                   << "configs/dtc/x.pdf"
                                   << "";
  // This path stays inside the Jeep folder and the file exists, yet a separator in the code is
  // enough to refuse it.
  QTest::newRow("code with a separator") << jeep << "sub/P0300"
                                         << "configs/dtc/Jeep/sub/P0300.pdf"
                                         << "";
  // An empty code would ask for a file named just ".pdf", which is put there.
  QTest::newRow("code empty") << jeep << ""
                              << "configs/dtc/Jeep/.pdf"
                              << "";
  // The code is not trimmed to P0300, and the file with the space in its name is not opened
  // either.
  QTest::newRow("code with a space") << jeep << "P0300 "
                                     << "configs/dtc/Jeep/P0300 .pdf"
                                     << "";
  QTest::newRow("code not ASCII") << jeep << "P03ö0"
                                  << "configs/dtc/Jeep/P03ö0.pdf"
                                  << "";
  QTest::newRow("engine type climbs out") << QByteArray(R"({"can_port": {"Engine_type": "../../dtc/Jeep"}})") << "P0300"
                                          << "configs/dtc/Jeep/P0300.pdf"
                                          << "";
  // A dot means the folder itself, so configs/dtc/./P0300.pdf would be the file placed here.
  QTest::newRow("engine type is a dot") << QByteArray(R"({"can_port": {"Engine_type": "."}})") << "P0300"
                                        << "configs/dtc/P0300.pdf"
                                        << "";
}

void TestPdfViewer::no_document() {
  QFETCH(QByteArray, config);
  QFETCH(QString, code);
  QFETCH(QString, existing);
  QFETCH(QString, config_error);
  // Removes the configuration written by init(), so a row with empty bytes really runs without
  // one.
  QFile::remove(dev_->root() + "/configs/config.json");
  if (!config.isEmpty()) dev_->write("configs/config.json", config);
  write_pdf(dev_->root() + "/" + existing, 1);

  // Capture starts after the setup, so the log holds what opening the overlay says.
  LogCapture log;
  InfoPage* overlay = open(code);

  QVERIFY(!overlay->pdf_viewer);
  // Looks through the whole overlay, so a view that was created but not stored in pdf_viewer would
  // be found too.
  QVERIFY(overlay->findChildren<QPdfView*>().isEmpty());
  QVERIFY(overlay->message_label);
  // The notice repeats the code as it was asked for, even one that was refused as a path, such as
  // "../x".
  QCOMPARE(overlay->message_label->text(), QStringLiteral("No PDF available for %1").arg(code));
  QCOMPARE(overlay->content_layout->itemAt(0)->widget(), overlay->message_label.data());
  QVERIFY(button(overlay, "Close"));
  QVERIFY(overlay->isVisible());
  QVERIFY(log.contains(QStringLiteral("⚠️ PDF not found for %1").arg(code)));
  // Three cases: "*" wants some configuration error, other text wants exactly that error, and
  // empty wants none. An engine type refused as a path part falls in the last case: the document
  // counts as not found, without a configuration error.
  if (config_error == "*") {
    QVERIFY(log.any_contains("⚠️ Error loading config: "));
  } else if (!config_error.isEmpty()) {
    QVERIFY(log.contains("⚠️ Error loading config: " + config_error));
  } else {
    QVERIFY(!log.any_contains("Error loading config"));
  }
  // The notice shuts the navigation just as a document does, so its Close button has to be there
  // as well.
  QVERIFY(!form_.listWidget->isEnabled());
  QVERIFY(!form_.btnSetting->isEnabled());
  QVERIFY(!form_.sidebar_enabled);
}

void TestPdfViewer::invalid_pdf_gives_empty_view() {
  dev_->write("configs/dtc/Jeep/P0300.pdf", "this is not a PDF");
  LogCapture log;
  InfoPage* overlay = open("P0300");
  PDFViewer* viewer = qobject_cast<PDFViewer*>(overlay->pdf_viewer);
  // The lookup goes by the file, not by its content, so a broken PDF still gets a viewer and not
  // the notice.
  QVERIFY(viewer);
  QVERIFY(!overlay->message_label);
  QCOMPARE(viewer->pdf_document->pageCount(), 0);
  // With no pages the last index would be -1. Neither step may leave 0, up or down.
  viewer->next_page();
  viewer->prev_page();
  QCOMPARE(viewer->current_page, 0);
  QVERIFY(!log.any_contains("PDF not found"));
}

void TestPdfViewer::special_document_files_are_refused_data() {
  // The enum travels through the table as an int and is cast back in the test.
  QTest::addColumn<int>("kind");
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
    QTest::newRow(diag::test::special_file_name(kind)) << int(kind);
}

void TestPdfViewer::special_document_files_are_refused() {
  QFETCH(int, kind);
  const auto special = static_cast<SpecialFile>(kind);
  const QString path = dev_->root() + "/configs/dtc/Jeep/P0300.pdf";
  QVERIFY(diag::test::place_special_file(path, special));
  // Set up once the FIFO exists and before the viewer looks at it. Opening a FIFO for reading can
  // block until a writer comes, so the viewer must refuse it without opening it. For the other
  // kinds the list is empty and nothing is watched.
  const diag::test::FifoWatch watch(special == SpecialFile::Fifo ? QStringList{path} : QStringList{});
  const QString refused = "⚠️ PDF not loaded: " + path + " " + diag::test::special_file_refusal(special);

  LogCapture log;
  InfoPage* overlay = open("P0300");
  QVERIFY(!overlay->pdf_viewer);
  QVERIFY(overlay->message_label);
  QCOMPARE(overlay->message_label->text(), QStringLiteral("No PDF available for P0300"));
  // A refusal leaves two log lines: the reason with the full path, then the same "not found" line
  // as for an absent file.
  QVERIFY(log.contains(refused));
  QVERIFY(log.contains(QStringLiteral("⚠️ PDF not found for P0300")));
  QCOMPARE(watch.opened(), 0);
}

void TestPdfViewer::close_reopens_navigation_and_destroys_overlay() {
  write_pdf(dev_->root() + "/configs/dtc/Jeep/P0300.pdf", 2);
  // An item that something else disabled keeps its flags through open and close.
  QListWidgetItem* item = form_.listWidget->item(1);
  item->setFlags(item->flags() & ~Qt::ItemIsEnabled);

  // QPointers turn null when their objects are destroyed, which is how the end of the overlay and
  // of its viewer is observed below.
  QPointer<InfoPage> overlay = open("P0300");
  QPointer<PDFViewer> viewer = qobject_cast<PDFViewer*>(overlay->pdf_viewer);
  QTest::mouseClick(button(overlay, "Close"), Qt::LeftButton);

  QVERIFY(form_.listWidget->isEnabled());
  QVERIFY(form_.btnSetting->isEnabled());
  QVERIFY(form_.sidebar_enabled);
  // Opening the navigation again must not enable every item: item 1 stays disabled, item 0 stays
  // enabled.
  QVERIFY(!(form_.listWidget->item(1)->flags() & Qt::ItemIsEnabled));
  QVERIFY(form_.listWidget->item(0)->flags() & Qt::ItemIsEnabled);
  // Right after the click the overlay is no longer below the page, even if the object itself lives
  // until the event loop runs; the next check therefore polls.
  QVERIFY(form_.page_4->findChildren<InfoPage*>().isEmpty());
  QTRY_VERIFY(!overlay);
  QVERIFY(!viewer);
  // No filter left behind on the page: resizing it is harmless now.
  form_.page_4->resize(500, 300);
}

void TestPdfViewer::close_without_show_only_hides() {
  // Disabled beforehand, so that a hide_page() which opened the navigation without having shut it
  // would show in the last check.
  form_.btnSetting->setEnabled(false);
  auto* overlay = new InfoPage(nullptr, 1024, 600, QStringLiteral("rgba(0, 0, 0, 180)"), dev_->paths());
  overlay->attach_to(form_.page_4);
  overlay->hide_page();
  QVERIFY(!overlay->isVisible());
  // Without show_pdf() the overlay is neither detached nor destroyed; it stays a hidden child of
  // the page.
  QCOMPARE(overlay->parentWidget(), form_.page_4);
  QVERIFY(!form_.btnSetting->isEnabled());
}

void TestPdfViewer::overlay_follows_page_resize() {
  // A requested height other than 600 is replaced by 600.
  InfoPage overlay_alone(nullptr, 1024, 480);
  QCOMPARE(overlay_alone.size(), QSize(1024, 600));
  QCOMPARE(overlay_alone.content_frame->size(), QSize(819, 540));

  // This test writes no document, so the overlay shows the notice; following the page does not
  // depend on what is shown.
  InfoPage* overlay = open("P0300");
  form_.page_4->resize(700, 450);
  QCOMPARE(overlay->size(), QSize(700, 450));
  QCOMPARE(overlay->pos(), QPoint(0, 0));
  // The frame does not follow: it keeps its 819 pixels even where the page is just 700 wide.
  QCOMPARE(overlay->content_frame->size(), QSize(819, 540));
  form_.page_4->resize(900, 560);
  QCOMPARE(overlay->size(), QSize(900, 560));
}

void TestPdfViewer::safe_path_parts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("safe");
  QTest::newRow("code") << "P0300" << true;
  QTest::newRow("wire") << "Wire" << true;
  QTest::newRow("dash and underscore") << "Jeep_2-x" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("dot dot") << ".." << false;
  QTest::newRow("slash") << "a/b" << false;
  QTest::newRow("backslash") << "a\\b" << false;
  // The length is given because a plain C string would end at the zero byte, and the row would
  // test the harmless "a".
  QTest::newRow("nul") << QString::fromUtf8("a\0b", 3) << false;
  // A full-width letter counts as a letter in Unicode, so this row fails if the check accepts
  // letters in general and not just ASCII ones.
  QTest::newRow("wide letter") << "Ｐ0300" << false;
}

void TestPdfViewer::safe_path_parts() {
  QFETCH(QString, text);
  QFETCH(bool, safe);
  QCOMPARE(is_safe_path_part(text), safe);
  // The same text is tried as engine type and then as code. Either part being unsafe must give an
  // empty path, since both end up in the file name.
  QCOMPARE(InfoPage::document_path("/d", text, "P0300").isEmpty(), !safe);
  QCOMPARE(InfoPage::document_path("/d", "Jeep", text).isEmpty(), !safe);
}

void TestPdfViewer::simulator_writes_sample_documents_where_absent() {
  const QString dir = dev_->root() + "/configs/dtc";
  // Not a PDF on purpose: if the simulator replaced an existing file, the comparison at the end
  // would show it.
  dev_->write("configs/dtc/Jeep/P0300.pdf", "kept as it is");
  QProcess sim;
  sim.start(DIAG_SIM_PATH, {"--write-sample-docs", dir});
  QVERIFY(sim.waitForFinished(30000));
  QCOMPARE(sim.exitCode(), 0);

  for (const char* engine : {"Mahindra", "Maruti", "Jeep"}) {
    for (const char* code : {"P0300", "P0171", "P0420", "P0128", "P0455", "Wire"}) {
      const QString path = QStringLiteral("%1/%2/%3.pdf").arg(dir, engine, code);
      // This one is the placeholder written above, which would not load as a PDF.
      if (QString(engine) == "Jeep" && QString(code) == "P0300") continue;
      QPdfDocument doc;
      QCOMPARE(doc.load(path), QPdfDocument::Error::None);
      QVERIFY2(doc.pageCount() >= 2, qPrintable(path));
    }
    // Some codes of the default scenario have no document, to show that case too.
    QVERIFY(!QFile::exists(QStringLiteral("%1/%2/P1E3F.pdf").arg(dir, engine)));
  }
  QCOMPARE(dev_->read("configs/dtc/Jeep/P0300.pdf"), QByteArray("kept as it is"));

  // And the viewer shows one of them.
  InfoPage* overlay = open("Wire");
  QVERIFY(overlay->pdf_viewer);
  QCOMPARE(qobject_cast<PDFViewer*>(overlay->pdf_viewer)->pdf_document->pageCount(), 3);
}

void TestPdfViewer::has_code_document_agrees_with_the_viewer_data() {
  // How the device is set up (config.json's engine type, what is at the path of
  // P0300 for Jeep), the code asked for, and whether it has a document.
  QTest::addColumn<QString>("engine");   // "(none)": config.json missing
  QTest::addColumn<QString>("at_path");  // "pdf", "folder" or a SpecialFile name
  QTest::addColumn<QString>("code");
  QTest::addColumn<bool>("found");
  QTest::newRow("the document") << "Jeep"
                                << "pdf"
                                << "P0300" << true;
  QTest::newRow("another code") << "Jeep"
                                << "pdf"
                                << "P0420" << false;
  QTest::newRow("another engine type") << "Maruti"
                                       << "pdf"
                                       << "P0300" << false;
  QTest::newRow("no engine type") << ""
                                  << "pdf"
                                  << "P0300" << false;
  QTest::newRow("no config.json") << "(none)"
                                  << "pdf"
                                  << "P0300" << false;
  // configs/dtc/../dtc/Jeep leads back to the folder that holds the PDF, so the file would be
  // found if the engine type were joined unchecked.
  QTest::newRow("an engine type that climbs to it") << "../dtc/Jeep"
                                                    << "pdf"
                                                    << "P0300" << false;
  // From the Maruti folder the code would step over to the Jeep one, where the PDF is.
  QTest::newRow("a code that climbs to it") << "Maruti"
                                            << "pdf"
                                            << "../Jeep/P0300" << false;
  // Something exists at the path, so a check for mere existence would say yes; it has to be a
  // regular file.
  QTest::newRow("a folder in its place") << "Jeep"
                                         << "folder"
                                         << "P0300" << false;
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
    QTest::newRow(diag::test::special_file_name(kind))
        << "Jeep" << QString::fromLatin1(diag::test::special_file_name(kind)) << "P0300" << false;
}

void TestPdfViewer::has_code_document_agrees_with_the_viewer() {
  QFETCH(QString, engine);
  QFETCH(QString, at_path);
  QFETCH(QString, code);
  QFETCH(bool, found);
  if (engine == "(none)")
    QFile::remove(dev_->paths().config_json);
  else
    dev_->write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", engine.toStdString()}}}});
  // The path stays the Jeep one whatever engine type the row configures; that difference is what
  // several rows test.
  const QString path = dev_->root() + "/configs/dtc/Jeep/P0300.pdf";
  QDir().mkpath(QFileInfo(path).absolutePath());
  QStringList fifos;
  if (at_path == "pdf") {
    write_pdf(path, 1);
  } else if (at_path == "folder") {
    QVERIFY(QDir().mkpath(path));
  } else {
    // The table holds the kind as its printed name, so it is turned back by comparing with the
    // name of each kind.
    for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
      if (at_path == QLatin1String(diag::test::special_file_name(kind))) {
        QVERIFY(diag::test::place_special_file(path, kind));
        if (kind == SpecialFile::Fifo) fifos << path;
      }
  }
  const diag::test::FifoWatch watch(fifos);

  // Asked before the overlay opens, with the same paths and code, so both answers are held against
  // the same expected value.
  QCOMPARE(has_code_document(dev_->paths(), code), found);

  // The one way in shows the same: the document or the notice, behind closed navigation.
  QPointer<InfoPage> overlay = open_code_document(form_.page_4, *gate_, dev_->paths(), code);
  QCOMPARE(overlay->parentWidget(), form_.page_4);
  QVERIFY(overlay->isVisible());
  // Exactly one of the two exists: the viewer when the document was found, the notice when it was
  // not.
  QCOMPARE(bool(overlay->pdf_viewer), found);
  QCOMPARE(bool(overlay->message_label), !found);
  QVERIFY(!form_.sidebar_enabled);
  QVERIFY(!form_.btnSetting->isEnabled());
  QTest::mouseClick(button(overlay, "Close"), Qt::LeftButton);
  QVERIFY(form_.sidebar_enabled);
  QTRY_VERIFY(!overlay);
  // Read last, so it covers the query, the opening and the closing: none of them opened the FIFO.
  QCOMPARE(watch.opened(), 0);
}

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestPdfViewer)
#include "test_pdf_viewer.moc"
