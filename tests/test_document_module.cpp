// The document viewer's module: start-up maps none of Qt Pdf (neither the binary
// nor a whole start-up in this process, which links what the binary links and not
// the module), the first document loads it, and a module that is missing or no
// viewer module is one log line and the no-document frame, never a crash.
#include "app/shell.h"
#include "bus/mqtt.h"
#include "pages/dynamic_DTCpage.h"
#include "pages/pdf.h"
#include "support/test_support.h"
#include "support/widget_helpers.h"
#include "ui/form.h"
#include "widgets/navigation_gate.h"

#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace diag;
using diag::test::LogCapture;
using diag::test::TempDevice;

namespace {

// The Qt Pdf libraries mapped into this process.
QStringList pdf_libraries_mapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(cannot read /proc/self/maps)")};
  QStringList found;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
    if (path.contains(QStringLiteral("libQt6Pdf")) && !found.contains(path)) found << path;
  }
  return found;
}

void write_pdf(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QPdfWriter writer(path);
  QPainter painter(&writer);
  painter.drawText(100, 100, QStringLiteral("P0300"));
}

struct NoBus : ShellBus {
  diag::test::RecordingPublisher client;
  MQTTBridge own_bridge;
  Publisher& open() override { return client; }
  MQTTBridge& bridge() override { return own_bridge; }
  void start() override {}
};

}  // namespace

class TestDocumentModule : public QObject {
  Q_OBJECT

 private slots:
  // First: nothing before it may have loaded the module.
  void start_up_maps_no_qt_pdf_until_a_document_opens();
  void unusable_module_is_logged_data();
  void unusable_module_is_logged();
};

void TestDocumentModule::start_up_maps_no_qt_pdf_until_a_document_opens() {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(DIAG_UI_PATH)});
  QVERIFY(ldd.waitForFinished(30000));
  const QString needed = QString::fromUtf8(ldd.readAllStandardOutput());
  QVERIFY2(needed.contains(QStringLiteral("libQt6Widgets")), qPrintable(needed));
  QVERIFY2(!needed.contains(QStringLiteral("libQt6Pdf")), qPrintable(needed));

  TempDevice dev;
  dev.write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Jeep"}}}});
  write_pdf(dev.root() + "/configs/dtc/Jeep/P0300.pdf");
  NoBus bus;
  Shell shell(dev.paths(), bus);
  QVERIFY(QTest::qWaitForWindowExposed(&shell.window()));
  QVERIFY2(pdf_libraries_mapped().isEmpty(), qPrintable(pdf_libraries_mapped().join(' ')));

  // The DTC page's way to a document: twice, the second time from the loaded module.
  for (int round = 0; round < 2; ++round) {
    shell.pages().dtc->open_pdf_viewer(QStringLiteral("P0300"));
    QPointer<InfoPage> overlay = shell.pages().dtc->info_page.data();
    QVERIFY(overlay && overlay->pdf_viewer);
    QVERIFY(!overlay->message_label);
    QCOMPARE(overlay->pdf_viewer->metaObject()->className(), "diag::PDFViewer");
    QCOMPARE(overlay->pdf_viewer->findChildren<QPushButton*>().size(), 4);
    const QStringList mapped = pdf_libraries_mapped();
    QVERIFY2(mapped.filter(QStringLiteral("libQt6PdfWidgets")).size() == 1, qPrintable(mapped.join(' ')));
    QTest::mouseClick(overlay->close_button, Qt::LeftButton);
    QTRY_VERIFY(!overlay);
    QVERIFY(shell.form().sidebar_enabled);
  }
}

void TestDocumentModule::unusable_module_is_logged_data() {
  QTest::addColumn<QString>("module");  // relative to the device root unless absolute or starting "="
  QTest::addColumn<QString>("logged");  // what the line says after "⚠️ Document viewer not loaded: "
  QTest::newRow("missing") << "bin/ui/libdiag_document_viewer.so"
                           << "Cannot load library";
  QTest::newRow("not a library") << "bin/ui/text.so"
                                 << "Cannot load library";
  QTest::newRow("no entry point") << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + "/libQt6Core.so.6"
                                  << "has no diag_make_pdf_viewer";
  QTest::newRow("bare name") << "=libdiag_document_viewer.so"
                             << "libdiag_document_viewer.so is no absolute path";
}

void TestDocumentModule::unusable_module_is_logged() {
  QFETCH(QString, module);
  QFETCH(QString, logged);
  TempDevice dev;
  dev.write_json("configs/config.json", Json{{"can_port", Json{{"Engine_type", "Jeep"}}}});
  write_pdf(dev.root() + "/configs/dtc/Jeep/P0300.pdf");
  dev.write("bin/ui/text.so", "not an ELF file");
  DevicePaths paths = dev.paths();
  if (module.startsWith('=')) {
    paths.viewer_module = module.mid(1);
  } else {
    paths.viewer_module = QDir::isAbsolutePath(module) ? module : dev.root() + "/" + module;
  }

  Form form;
  std::unique_ptr<QWidget> window(diag::test::make_form_window(form, [](Form& f) -> QWidget* { return f.page_4; }));
  NavigationGate gate(form);
  gate.open(NavigationGate::Variant::Sidebar);

  LogCapture log;
  QPointer<InfoPage> overlay = new InfoPage(nullptr, 1024, 600, QStringLiteral("rgba(0, 0, 0, 180)"), paths);
  overlay->attach_to(form.page_4);
  overlay->show_pdf(gate, QStringLiteral("P0300"));

  QVERIFY(!overlay->pdf_viewer);
  QVERIFY(overlay->message_label);
  QCOMPARE(overlay->message_label->text(), QStringLiteral("No PDF available for P0300"));
  const QStringList lines = log.lines().filter(QStringLiteral("⚠️ Document viewer not loaded: "));
  QCOMPARE(lines.size(), 1);
  QVERIFY2(lines[0].contains(logged), qPrintable(lines[0]));
  QVERIFY(!log.any_contains(QStringLiteral("PDF not found")));
  QVERIFY(!form.sidebar_enabled);
  QTest::mouseClick(overlay->close_button, Qt::LeftButton);
  QVERIFY(form.sidebar_enabled);
  QTRY_VERIFY(!overlay);
}

QTEST_MAIN(TestDocumentModule)
#include "test_document_module.moc"
