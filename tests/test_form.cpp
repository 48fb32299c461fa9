// The window form: every widget under its object name and type, the page order,
// the sidebar icons and the built-in images.
#include <QAbstractItemView>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "ui/form.h"
#include "ui/ui_loader_page.hpp"

// Checks the widget tree, looks and images that diag::setup_form builds, without showing the
// window. One window and one Form are made before the first test and shared by the rest, so a test
// that needs to alter a widget works on a copy. Qt Test calls each slot ending in _data first,
// then runs its partner once per row, fetching the columns by name. The drawing tests compare
// rendered pixels with an icon made directly from the image file, or an enabled picture with a
// disabled one.
class TestForm : public QObject {
  Q_OBJECT

 private slots:
  // One form serves every test: none of them changes it.
  void initTestCase() {
    window_ = new QWidget;
    diag::setup_form(form_, window_);
  }
  // The window has no parent, so nothing else frees it; deleting it takes its child widgets along,
  // and form_ must not be used afterwards.
  void cleanupTestCase() { delete window_; }

  void widgets_have_their_names_and_types_data();
  void widgets_have_their_names_and_types();
  void window_and_stack();
  void sidebar_icons_are_the_same_in_every_mode();
  void images_load_with_their_sizes_data();
  void images_load_with_their_sizes();
  // The icons are made once at their drawn size; what the user sees must be what
  // an icon made straight from the image file draws.
  void sidebar_draws_as_the_image_file_data();
  void sidebar_draws_as_the_image_file();
  void logo_draws_as_the_image_file();
  void key_looks_and_table_properties();
  // Save and Reload are disabled with their page while the busy overlay shows.
  void settings_buttons_look_disabled_data();
  void settings_buttons_look_disabled();

 private:
  QWidget* window_ = nullptr;
  diag::Form form_;
};

// Pairs an object name with the exact class name expected for it. Layouts are listed beside
// widgets, because the lookup goes through QObject.
void TestForm::widgets_have_their_names_and_types_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("type");
  const char* rows[][2] = {
      // Shell.
      {"verticalLayout_5", "QVBoxLayout"},
      {"horizontalLayout", "QHBoxLayout"},
      {"verticalLayout", "QVBoxLayout"},
      {"horizontalLayout_3", "QHBoxLayout"},
      {"listWidget", "QListWidget"},
      {"btnIndicater", "QPushButton"},
      {"btnSetting", "QPushButton"},
      {"stackedWidget", "QStackedWidget"},
      {"stackedWidgetPage1", "QWidget"},
      {"page_3", "QWidget"},
      {"page_2", "QWidget"},
      {"page", "QWidget"},
      {"page_4", "QWidget"},
      {"page_5", "QWidget"},
      {"page_7", "QWidget"},
      {"page_6", "QWidget"},
      // Information page.
      {"gridLayout_2", "QGridLayout"},
      {"frame_3", "QFrame"},
      {"verticalLayoutWidget_2", "QWidget"},
      {"btnChkupdate", "QPushButton"},
      {"label_4", "QLabel"},
      {"label_13", "QLabel"},
      {"label", "QLabel"},
      {"label_10", "QLabel"},
      {"label_2", "QLabel"},
      {"label_11", "QLabel"},
      {"label_3", "QLabel"},
      {"label_12", "QLabel"},
      {"label_5", "QLabel"},
      {"label_15", "QLabel"},
      {"label_7", "QLabel"},
      {"label_14", "QLabel"},
      {"label_6", "QLabel"},
      {"label_16", "QLabel"},
      {"label_8", "QLabel"},
      // Login page.
      {"frame", "QFrame"},
      {"lblUsername", "QLabel"},
      {"ltdUsername", "QLineEdit"},
      {"lblPassword", "QLabel"},
      {"ltdPassword", "QLineEdit"},
      {"btneye", "QPushButton"},
      {"btnlogin", "QPushButton"},
      {"frame_2", "QFrame"},
      // Settings page.
      {"label_25", "QLabel"},
      {"tblLive", "QTableWidget"},
      {"wdgt_setting_holder", "QWidget"},
      {"scrollArea", "QScrollArea"},
      {"scroll_settings_tables", "QWidget"},
      {"label_59", "QLabel"},
      {"tblCan", "QTableWidget"},
      {"label_22", "QLabel"},
      {"tblDtc", "QTableWidget"},
      {"label_41", "QLabel"},
      {"tblHome", "QTableWidget"},
      {"btnSave", "QPushButton"},
      {"btnReload", "QPushButton"},
  };
  // The name doubles as the row's tag, so a failure shows which widget it concerns. The
  // conversions to QString are needed: the streamed type must match the type the column was
  // declared with.
  for (const auto& r : rows) QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]);
}

void TestForm::widgets_have_their_names_and_types() {
  QFETCH(QString, name);
  QFETCH(QString, type);
  // The search is recursive and takes QObject, which covers layouts too. Requiring exactly one
  // match catches a missing name as well as one used twice.
  const QList<QObject*> found = window_->findChildren<QObject*>(name);
  QCOMPARE(found.size(), 1);
  // className() gives the most derived class that has a meta-object, so replacing a widget by a
  // subclass with Q_OBJECT fails here until the row is changed.
  QCOMPARE(QString(found.first()->metaObject()->className()), type);
}

void TestForm::window_and_stack() {
  QCOMPARE(window_->windowTitle(), QString("Form"));
  QCOMPARE(window_->size(), QSize(1024, 600));
  // family() returns the family that was asked for, not the one the system resolved, so this holds
  // on a machine without the font.
  QCOMPARE(window_->font().family(), QString("Ubuntu Mono"));
  QCOMPARE(form_.stackedWidget->font().pointSize(), 12);

  // Pages are reached by index, so inserting or moving one shifts those after it. Index 7, checked
  // below as the current one, is the last entry, page_6.
  const QStringList order = {"stackedWidgetPage1", "page_3", "page_2", "page", "page_4", "page_5", "page_7", "page_6"};
  QCOMPARE(form_.stackedWidget->count(), order.size());
  for (int i = 0; i < order.size(); ++i) QCOMPARE(form_.stackedWidget->widget(i)->objectName(), order[i]);
  QCOMPARE(form_.stackedWidget->currentIndex(), 7);
  QVERIFY(!form_.stackedWidgetPage1->isEnabled());
  QVERIFY(!form_.page->isEnabled());
  QVERIFY(!form_.btnIndicater->isEnabled());

  // The factors share the width 2 to 15: item 0 gets about 2/17 of it as far as size limits allow.
  QCOMPARE(form_.horizontalLayout->stretch(0), 2);
  QCOMPARE(form_.horizontalLayout->stretch(1), 15);
  // The Information frame sits in row 1; row 0 stays empty.
  int row = -1, col, rs, cs;
  // If frame_3 were not in the grid, indexOf would give -1 and the outputs would stay untouched;
  // row starts at -1 so that the check then fails instead of reading a random value.
  form_.gridLayout_2->getItemPosition(form_.gridLayout_2->indexOf(form_.frame_3), &row, &col, &rs, &cs);
  QCOMPARE(row, 1);
  QCOMPARE(form_.frame->geometry(), QRect(290, 30, 328, 180));
  QCOMPARE(form_.frame_2->geometry(), QRect(110, 260, 640, 295));
  QVERIFY(!form_.frame_2->layout());  // the keyboard brings its own layout
  QCOMPARE(form_.verticalLayoutWidget_2->geometry(), QRect(140, 20, 601, 381));
  QCOMPARE(form_.label_8->text(), QString("NA"));
}

void TestForm::sidebar_icons_are_the_same_in_every_mode() {
  QListWidget* list = form_.listWidget;
  QCOMPARE(list->count(), 4);
  QCOMPARE(list->iconSize(), QSize(50, 50));
  for (int i = 0; i < list->count(); ++i) {
    const QIcon icon = list->item(i)->icon();
    QVERIFY(list->item(i)->text().isEmpty());
    QVERIFY(!icon.isNull());
    // Drawn with the default Off state, this is the reference for the six mode and state pairs
    // below. An icon holding only a normal pixmap would fail them, since Qt then has the style
    // derive a greyed one for Disabled.
    const QImage normal = icon.pixmap(QSize(50, 50), QIcon::Normal).toImage();
    QVERIFY(!normal.isNull());
    // A disabled (closed) sidebar shows its icons unchanged, not greyed.
    for (QIcon::Mode mode : {QIcon::Disabled, QIcon::Active, QIcon::Selected})
      for (QIcon::State state : {QIcon::Off, QIcon::On})
        QCOMPARE(icon.pixmap(QSize(50, 50), mode, state).toImage(), normal);
  }
  QVERIFY(!form_.btnSetting->icon().isNull());
  QCOMPARE(form_.btnSetting->iconSize(), QSize(96, 60));
  QCOMPARE(form_.btnSetting->minimumSize(), QSize(1, 30));
}

void TestForm::images_load_with_their_sizes_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QSize>("size");
  // Twice the drawn size: the sidebar's 50 x 50 icons, the logo's 96 x 48 in its 96 x 60 slot.
  QTest::newRow("home") << ":/Home.png" << QSize(100, 100);
  QTest::newRow("live") << ":/Live-11-new.png" << QSize(100, 100);
  // The file names do not follow the row tags: the DTC icon is Live-new.png and the Information
  // icon is Setting.png.
  QTest::newRow("dtc") << ":/Live-new.png" << QSize(100, 100);
  QTest::newRow("info") << ":/Setting.png" << QSize(100, 100);
  // Scaled into 96 x 60 with its proportions kept, the width is the limit: 96 / 192 = 0.5, and 97
  // * 0.5 is about 48, well inside 60.
  QTest::newRow("logo") << ":/Logot.png" << QSize(192, 97);
}

void TestForm::images_load_with_their_sizes() {
  QFETCH(QString, path);
  QFETCH(QSize, size);
  const QImage image(path);
  // A path missing from the resources gives a null image; checking that first makes the failure
  // name the path instead of reporting a 0 x 0 size.
  QVERIFY2(!image.isNull(), qPrintable(path));
  QCOMPARE(image.size(), size);
}

// Looks for fragments of the style sheets, so other rules may change freely. The match is exact in
// case and spacing: "#ededed" would not satisfy "#EDEDED".
void TestForm::key_looks_and_table_properties() {
  const QString indicator = form_.btnIndicater->styleSheet();
  for (const char* v : {"#e06666", "#ff6666", "#ff9999", "border-radius: 15px", "y1:1, x2:0, y2:0"})
    QVERIFY2(indicator.contains(v), v);
  const QString sidebar = form_.listWidget->styleSheet();
  for (const char* v : {"#EDEDED", "#B0B6B6", "#62F9F9", "#41CACA", "#2FA3A3", "#7A8181", "margin-right: 8px"})
    QVERIFY2(sidebar.contains(v), v);
  QVERIFY(form_.stackedWidget->styleSheet().contains("#D9DEDE"));

  QCOMPARE(form_.tblLive->font().pointSize(), 7);
  QCOMPARE(form_.tblLive->verticalHeader()->defaultSectionSize(), 30);
  QCOMPARE(form_.tblLive->verticalHeader()->minimumSectionSize(), 18);
  QCOMPARE(form_.tblLive->horizontalHeader()->minimumSectionSize(), 31);
  for (QTableWidget* t : {form_.tblCan, form_.tblDtc, form_.tblHome}) {
    QCOMPARE(t->font().pointSize(), 10);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!t->verticalHeader()->isVisible() || t->verticalHeader()->isHidden());
    // With a Fixed policy the layout keeps the table at its size hint, neither stretching nor
    // squeezing it.
    QCOMPARE(t->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  }
  QCOMPARE(form_.tblCan->verticalHeader()->defaultSectionSize(), 35);
  QCOMPARE(form_.tblHome->horizontalHeader()->minimumSectionSize(), 32);
  QVERIFY(!form_.tblHome->horizontalHeader()->stretchLastSection());
}

// The colour is that of the enabled button's text, which must vanish once the button is disabled.
void TestForm::settings_buttons_look_disabled_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QColor>("text_colour");
  QTest::newRow("Save") << "btnSave" << QColor(Qt::white);
  QTest::newRow("Reload") << "btnReload" << QColor(Qt::black);
}

void TestForm::settings_buttons_look_disabled() {
  QFETCH(QString, name);
  QFETCH(QColor, text_colour);
  const auto* source = window_->findChild<QPushButton*>(name);
  QVERIFY(source);
  // Draws a stand-alone button with the source's text and own style sheet, which leaves the shared
  // form untouched. The fixed 100 x 34 size keeps the two pictures comparable and the sample
  // points used below inside the button.
  auto picture = [source](bool enabled) {
    QPushButton b(source->text());
    b.setStyleSheet(source->styleSheet());
    b.resize(100, 34);
    b.setEnabled(enabled);
    // On a transparent ground, so that the alpha channel is the button's shape.
    QImage img(b.size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which would otherwise paint the ground
    // behind the button and fill the alpha channel.
    b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  // Counts exact matches only, so the blended pixels at the edges of antialiased letters do not
  // count.
  auto count = [](const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    return n;
  };
  // How much darker the button gets from near its top to near its bottom, at x = 5, close to the
  // left edge and away from the centred text. Lightness 220 above and 160 below gives 60.
  auto fall = [](const QImage& img) { return img.pixelColor(5, 3).lightness() - img.pixelColor(5, 30).lightness(); };
  const QImage enabled = picture(true);
  const QImage disabled = picture(false);
  // Proves that the text is really drawn in this colour; without it, the zero expected of the
  // disabled picture could pass for an empty one.
  QVERIFY(count(enabled, text_colour) > 20);
  QCOMPARE(count(disabled, text_colour), 0);  // greyed text
  // The disabled gradient must be less than half as steep. The division is an integer one: an
  // enabled fall of 61 gives 30, so 29 passes and 30 fails. Two flat buttons fail too, as 0 is not
  // below 0.
  QVERIFY2(fall(disabled) < fall(enabled) / 2,
           qPrintable(QStringLiteral("%1 vs %2").arg(fall(disabled)).arg(fall(enabled))));
  // Alpha8 keeps only the alpha channel, so colours drop out and the outline, rounded corners
  // included, must be identical.
  QCOMPARE(disabled.convertToFormat(QImage::Format_Alpha8), enabled.convertToFormat(QImage::Format_Alpha8));
}

// Ties the position in the sidebar to its image, so swapping two items fails even though both
// icons are valid.
void TestForm::sidebar_draws_as_the_image_file_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("file");
  QTest::newRow("Home") << 0 << ":/Home.png";
  QTest::newRow("Live") << 1 << ":/Live-11-new.png";
  QTest::newRow("DTC") << 2 << ":/Live-new.png";
  QTest::newRow("Information") << 3 << ":/Setting.png";
}

void TestForm::sidebar_draws_as_the_image_file() {
  QFETCH(int, row);
  QFETCH(QString, file);
  const QSize size = form_.listWidget->iconSize();
  const QIcon reference(file);
  const QIcon icon = form_.listWidget->item(row)->icon();
  // actualSize() can be smaller than the size asked for, so this catches an icon scaled
  // differently before the pixels are compared.
  QCOMPARE(icon.actualSize(size), reference.actualSize(size));
  // Taken in Normal mode only, and expected of all eight mode and state pairs, since the sidebar
  // must not grey when disabled.
  const QImage expected = reference.pixmap(size).toImage();
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
    for (QIcon::State state : {QIcon::Off, QIcon::On}) QCOMPARE(icon.pixmap(size, mode, state).toImage(), expected);
}

// Unlike the sidebar icons, the logo does grey when disabled, so its disabled picture is compared
// with the reference's disabled one.
void TestForm::logo_draws_as_the_image_file() {
  const QSize size = form_.btnSetting->iconSize();
  const QIcon reference(QStringLiteral(":/Logot.png"));
  const QIcon icon = form_.btnSetting->icon();
  QCOMPARE(icon.actualSize(size), reference.actualSize(size));
  QCOMPARE(icon.pixmap(size).toImage(), reference.pixmap(size).toImage());
  // Disabled: the greyed look the style derives from the normal image.
  QCOMPARE(icon.pixmap(size, QIcon::Disabled).toImage(), reference.pixmap(size, QIcon::Disabled).toImage());
  // Makes sure the greying is visible: the comparison above would also pass if neither icon
  // changed when disabled.
  QVERIFY(icon.pixmap(size, QIcon::Disabled).toImage() != icon.pixmap(size).toImage());
}

// Creates the QApplication before the test object, as widgets and pixmaps need one. The moc file
// is included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestForm)
#include "test_form.moc"
