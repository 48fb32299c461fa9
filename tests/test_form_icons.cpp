// The sidebar and logo icons are made once at the size they are drawn; what the
// user sees must be what an icon made straight from the image file draws.
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ui/form.h"
#include "ui/ui_loader_page.hpp"

class TestFormIcons : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    window_ = new QWidget;
    diag::setup_form(form_, window_);
  }
  void cleanupTestCase() { delete window_; }

  void sidebar_draws_as_the_image_file_data();
  void sidebar_draws_as_the_image_file();
  void logo_draws_as_the_image_file();

 private:
  QWidget* window_ = nullptr;
  diag::Form form_;
};

void TestFormIcons::sidebar_draws_as_the_image_file_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("file");
  QTest::newRow("Home") << 0 << ":/Home.png";
  QTest::newRow("Live") << 1 << ":/Live-11-new.png";
  QTest::newRow("DTC") << 2 << ":/Live-new.png";
  QTest::newRow("Information") << 3 << ":/Setting.png";
}

void TestFormIcons::sidebar_draws_as_the_image_file() {
  QFETCH(int, row);
  QFETCH(QString, file);
  const QSize size = form_.listWidget->iconSize();
  const QIcon reference(file);
  const QIcon icon = form_.listWidget->item(row)->icon();
  QCOMPARE(icon.actualSize(size), reference.actualSize(size));
  const QImage expected = reference.pixmap(size).toImage();
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
    for (QIcon::State state : {QIcon::Off, QIcon::On})
      QCOMPARE(icon.pixmap(size, mode, state).toImage(), expected);
}

void TestFormIcons::logo_draws_as_the_image_file() {
  const QSize size = form_.btnSetting->iconSize();
  const QIcon reference(QStringLiteral(":/Logot.png"));
  const QIcon icon = form_.btnSetting->icon();
  QCOMPARE(icon.actualSize(size), reference.actualSize(size));
  QCOMPARE(icon.pixmap(size).toImage(), reference.pixmap(size).toImage());
  // Disabled: the greyed look the style derives from the normal image.
  QCOMPARE(icon.pixmap(size, QIcon::Disabled).toImage(), reference.pixmap(size, QIcon::Disabled).toImage());
  QVERIFY(icon.pixmap(size, QIcon::Disabled).toImage() != icon.pixmap(size).toImage());
}

QTEST_MAIN(TestFormIcons)
#include "test_form_icons.moc"
