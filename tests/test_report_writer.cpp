// The PDF report of a history entry: its text (read back with pdftotext), the file
// name with a VIN from outside, never replacing a file, the cap of 200 reports, the
// copy to a removable medium chosen from a mount table, and the box texts.
#include "records/dtc/report_writer.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace diag;
using namespace diag::test;

namespace {

const QDateTime NOW(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC);
const QString VIN = QStringLiteral("MA3FXEB1S00123456");

ReportContent sample_content(const std::optional<QString>& vin = VIN) {
  ReportContent c;
  c.information = {"CVN-1", VIN, "CID-7", "<b>EMS</b>", "ISO 15765-4", "500000", "2.4.1"};
  c.entry = make_history_entry(DtcEvent::Read, VehicleIdentity{vin, QStringLiteral("EMS"), QStringLiteral("Maruti")},
                               {"P0300"}, {"P0420"}, {"P0168"}, NOW);
  c.live = {{"Engine Speed", "rpm", "812", "790", "2450"}, {"Battery", "", "12.6", "12.1", "14.2"}};
  return c;
}

QString pdf_text(const QString& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return QStringLiteral("(pdftotext is missing: scripts/install-deps installs poppler-utils)");
  QProcess p;
  p.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray bytes_of(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One line of the text holding these words in this order, blanks between them.
bool has_row(const QString& text, const QStringList& cells) {
  QStringList escaped;
  for (const QString& c : cells) escaped << QRegularExpression::escape(c);
  return QRegularExpression(QStringLiteral("(^|\\s)") + escaped.join(QStringLiteral("\\s+")) +
                                QStringLiteral("(\\s|$)"),
                            QRegularExpression::MultilineOption)
      .match(text)
      .hasMatch();
}

}  // namespace

class TestReportWriter : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Local times in the report do not depend on the machine's zone.
    qputenv("TZ", "UTC");
  }
  void the_pdf_holds_the_entry_as_text();
  void a_long_list_runs_over_pages();
  void file_vin_data();
  void file_vin();
  void a_hostile_vin_stays_in_the_reports_folder_data();
  void a_hostile_vin_stays_in_the_reports_folder();
  void an_existing_report_is_never_replaced();
  void a_report_is_readable_to_its_owner_and_group_only();
  void the_folder_keeps_at_most_200_reports();
  void a_copy_goes_to_the_first_writable_medium();
  void first_writable_medium_data();
  void first_writable_medium();
  void failures_and_missing_media_are_said_in_the_box();
  void the_export_takes_the_providers_values_when_called();
};

void TestReportWriter::the_pdf_holds_the_entry_as_text() {
  TempDevice dev;
  ReportWriter::Limits limits;
  limits.max_codes = 2;  // and the third is counted
  ReportWriter writer(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts", limits);
  const ReportResult r = writer.write(sample_content(), NOW);
  QVERIFY2(r.ok(), qPrintable(r.error));
  QCOMPARE(r.path, dev.paths().reports_dir + "/report-MA3FXEB1S00123456-20261230-051244.pdf");

  const QString text = pdf_text(r.path);
  QVERIFY2(text.contains("Diagnostic Trouble Code Report"), qPrintable(text));
  QVERIFY(text.contains("Device software version: 2.4.1"));
  for (const QStringList& row : {QStringList{"Calibration Varification No", "CVN-1"},
                                 {"Vehical ID NO", VIN},
                                 {"Calibration ID", "CID-7"},
                                 {"ECU Name", "<b>EMS</b>"},  // as typed, not as markup
                                 {"Protocol", "ISO 15765-4"},
                                 {"Bit Rate", "500000"},
                                 {"Software Version", "2.4.1"},
                                 {"Time", "2026-12-30 05:12:44 (UTC+00:00)"},
                                 {"Event", "read"},
                                 {"Vehicle ID", VIN},
                                 {"Engine type", "Maruti"},
                                 {"Stored", "P0300", "Random/Multiple Cylinder Misfire Detected"},
                                 {"Pending", "P0420", "Catalyst System Efficiency Below Threshold (Bank 1)"},
                                 {"1 more code not listed"},
                                 {"Engine Speed [rpm]", "812", "790", "2450"},
                                 {"Battery", "12.6", "12.1", "14.2"}})
    QVERIFY2(has_row(text, row), qPrintable(row.join(" | ") + "\n---\n" + text));
  QVERIFY(!text.contains("P0168"));

  // Unlisted code descriptions: the third code, with the cap lifted.
  const ReportResult all = ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts")
                               .write(sample_content(), NOW);
  QVERIFY(has_row(pdf_text(all.path), {"Permanent", "P0168", "Please refer DTC Document"}));
}

void TestReportWriter::a_long_list_runs_over_pages() {
  TempDevice dev;
  ReportContent content = sample_content();
  content.entry.stored.clear();
  for (int i = 0; i < 300; ++i) content.entry.stored << QStringLiteral("P%1").arg(i + 100, 4, 10, QLatin1Char('0'));
  const ReportResult r =
      ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts").write(content, NOW);
  QVERIFY(r.ok());
  const QString text = pdf_text(r.path);
  QVERIFY(text.count(QLatin1Char('\f')) >= 4);  // pdftotext ends each page with a form feed
  for (const QString& code : content.entry.stored) QVERIFY2(has_row(text, {"Stored", code}), qPrintable(code));
  QVERIFY(has_row(text, {"Engine Speed [rpm]", "812", "790", "2450"}));
}

void TestReportWriter::file_vin_data() {
  QTest::addColumn<QString>("vin");  // "(none)": no VIN at all
  QTest::addColumn<QString>("name");
  QTest::newRow("a VIN") << VIN << VIN;
  QTest::newRow("blanks around it") << " MA3FX-12_a \t"
                                    << "MA3FX-12_a";
  QTest::newRow("no VIN") << "(none)"
                          << "unknown";
  QTest::newRow("empty") << ""
                         << "unknown";
  QTest::newRow("a path upwards") << "../../x"
                                  << "unknown";
  QTest::newRow("a separator") << "a/b"
                               << "unknown";
  QTest::newRow("a blank inside") << "MA3 FX"
                                  << "unknown";
  QTest::newRow("a letter beyond ASCII") << "MA3FXÉ"
                                         << "unknown";
  QTest::newRow("a NUL") << QString("MA3") + QChar(0) + "x"
                         << "unknown";
  QTest::newRow("32 characters") << QString(32, 'A') << QString(32, 'A');
  QTest::newRow("33 characters") << QString(33, 'A') << "unknown";
}

void TestReportWriter::file_vin() {
  QFETCH(QString, vin);
  QFETCH(QString, name);
  const std::optional<QString> given = vin == "(none)" ? std::nullopt : std::optional<QString>(vin);
  QCOMPARE(ReportWriter::file_vin(given), name);
}

void TestReportWriter::a_hostile_vin_stays_in_the_reports_folder_data() {
  QTest::addColumn<QString>("vin");
  QTest::newRow("../../x") << "../../x";
  QTest::newRow("a/b") << "a/b";
}

void TestReportWriter::a_hostile_vin_stays_in_the_reports_folder() {
  QFETCH(QString, vin);
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  const QStringList root = QDir(dev.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  const ReportResult r =
      ReportWriter(reports, dev.paths().media_dir, dev.root() + "/no-mounts").write(sample_content(vin), NOW);
  QVERIFY(r.ok());
  QCOMPARE(r.path, reports + "/report-unknown-20261230-051244.pdf");
  QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
           QStringList{"report-unknown-20261230-051244.pdf"});
  QStringList expected = root + QStringList{"reports"};
  expected.sort();
  QCOMPARE(QDir(dev.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
}

void TestReportWriter::an_existing_report_is_never_replaced() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  dev.write("reports/report-MA3FXEB1S00123456-20261230-051244.pdf", "someone else's file");
  const ReportWriter writer(reports, dev.paths().media_dir, dev.root() + "/no-mounts");
  const ReportResult a = writer.write(sample_content(), NOW);
  const ReportResult b = writer.write(sample_content(), NOW);
  QCOMPARE(a.path, reports + "/report-MA3FXEB1S00123456-20261230-051244-2.pdf");
  QCOMPARE(b.path, reports + "/report-MA3FXEB1S00123456-20261230-051244-3.pdf");
  QCOMPARE(dev.read("reports/report-MA3FXEB1S00123456-20261230-051244.pdf"), QByteArray("someone else's file"));
  QVERIFY(bytes_of(a.path).startsWith("%PDF"));
}

void TestReportWriter::a_report_is_readable_to_its_owner_and_group_only() {
  // The report holds a VIN: not for other users, whatever the umask.
  const mode_t umask_before = ::umask(0);
  TempDevice dev;
  const ReportWriter writer(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts");
  const ReportResult r = writer.write(sample_content(), NOW);
  ::umask(umask_before);
  QVERIFY2(r.ok(), qPrintable(r.error));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(r.path).constData(), &st), 0);
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestReportWriter::the_folder_keeps_at_most_200_reports() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
  for (int i = 0; i < 200; ++i) {
    // Names in the opposite order of their age: the age decides.
    const QString name = QStringLiteral("reports/report-old-%1.pdf").arg(199 - i, 3, 10, QLatin1Char('0'));
    dev.write(name, "old");
    QFile f(dev.root() + "/" + name);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime));
  }
  dev.write("reports/notes.txt", "not a report");

  const ReportResult r =
      ReportWriter(reports, dev.paths().media_dir, dev.root() + "/no-mounts").write(sample_content(), NOW);
  QVERIFY(r.ok());
  const QStringList left = QDir(reports).entryList({"report-*.pdf"}, QDir::Files);
  QCOMPARE(left.size(), 200);
  QVERIFY(!left.contains("report-old-199.pdf"));  // the oldest
  QVERIFY(left.contains("report-old-198.pdf"));
  QVERIFY(left.contains(QFileInfo(r.path).fileName()));
  QVERIFY(QFile::exists(reports + "/notes.txt"));
}

void TestReportWriter::a_copy_goes_to_the_first_writable_medium() {
  TempDevice dev;
  const QString media = dev.paths().media_dir;
  for (const char* d : {"media/ro_stick", "media/usb1", "media/usb2", "elsewhere"})
    QVERIFY(QDir().mkpath(dev.root() + "/" + d));
  dev.write("mounts", QStringLiteral("proc /proc proc rw,nosuid 0 0\n"
                                     "/dev/sdc1 %1/elsewhere vfat rw 0 0\n"
                                     "/dev/sda1 %2/ro_stick vfat ro,nosuid 0 0\n"
                                     "/dev/sdb1 %2/usb1 vfat rw,nosuid,nodev 0 0\n"
                                     "/dev/sdd1 %2/usb2 vfat rw 0 0\n")
                          .arg(dev.root(), media)
                          .toUtf8());
  const ReportResult r =
      ReportWriter(dev.paths().reports_dir, media, dev.root() + "/mounts").write(sample_content(), NOW);
  QVERIFY(r.ok());
  QCOMPARE(r.medium, media + "/usb1");
  QCOMPARE(r.copy_path, media + "/usb1/report-MA3FXEB1S00123456-20261230-051244.pdf");
  QCOMPARE(bytes_of(r.copy_path), bytes_of(r.path));
  QCOMPARE(r.message(), QStringLiteral("Report saved to %1\nCopied to %2").arg(r.path, r.copy_path));
}

void TestReportWriter::first_writable_medium_data() {
  QTest::addColumn<QString>("table");   // {media} and {root} are filled in
  QTest::addColumn<QString>("folder");  // made under the root before the look-up
  QTest::addColumn<QString>("medium");  // relative to the root, "" for none

  QTest::newRow("an escaped blank in the mount point") << "/dev/sdb1 {media}/My\\040Stick vfat rw 0 0"
                                                       << "media/My Stick"
                                                       << "media/My Stick";
  QTest::newRow("the media folder itself is no medium") << "/dev/sdb1 {media} vfat rw 0 0"
                                                        << "media"
                                                        << "";
  QTest::newRow("a sibling folder with the same start") << "/dev/sdb1 {root}/media-x vfat rw 0 0"
                                                        << "media-x"
                                                        << "";
  QTest::newRow("a path that climbs out") << "/dev/sdb1 {media}/../elsewhere vfat rw 0 0"
                                          << "elsewhere"
                                          << "";
  QTest::newRow("a mount point that is gone") << "/dev/sdb1 {media}/gone vfat rw 0 0"
                                              << "media/other"
                                              << "";
  QTest::newRow("a short, broken line") << "/dev/sdb1 {media}/usb"
                                        << "media/usb"
                                        << "";
  QTest::newRow("nothing mounted") << ""
                                   << "media/usb"
                                   << "";
}

void TestReportWriter::first_writable_medium() {
  QFETCH(QString, table);
  QFETCH(QString, folder);
  QFETCH(QString, medium);
  TempDevice dev;
  QVERIFY(QDir().mkpath(dev.root() + "/" + folder));
  table.replace("{media}", dev.paths().media_dir).replace("{root}", dev.root());
  QCOMPARE(ReportWriter::first_writable_medium(table.toUtf8(), dev.paths().media_dir),
           medium.isEmpty() ? QString() : dev.root() + "/" + medium);
}

void TestReportWriter::failures_and_missing_media_are_said_in_the_box() {
  TempDevice dev;
  const ReportResult plain = ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts")
                                 .write(sample_content(), NOW);
  QCOMPARE(plain.message(), QStringLiteral("Report saved to %1\nNo removable medium to copy it to").arg(plain.path));

  dev.write("blocked", "a file where the folder should be");
  LogCapture log;
  const ReportResult failed =
      ReportWriter(dev.root() + "/blocked/reports", dev.paths().media_dir, dev.root() + "/no-mounts")
          .write(sample_content(), NOW);
  QVERIFY(!failed.ok());
  QCOMPARE(failed.message(), QStringLiteral("Report not written: cannot create %1/blocked/reports").arg(dev.root()));
  QVERIFY(log.contains(
      QStringLiteral("[ReportWriter] ❌ Report not written: cannot create %1/blocked/reports").arg(dev.root())));
}

void TestReportWriter::the_export_takes_the_providers_values_when_called() {
  TempDevice dev;
  QString version = "1.0";
  const ReportExport export_entry = make_report_export(
      ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts"),
      [&] { return std::array<QString, INFORMATION_ROWS>{"", "", "", "", "", "", version}; },
      [] {
        return std::vector<LiveFigure>{{"Coolant", "°C", "88", "40", "91"}};
      });
  version = "3.1.4";  // asked for at the export, not when wired
  const QString box = export_entry(sample_content().entry);
  QVERIFY2(box.startsWith("Report saved to " + dev.paths().reports_dir + "/report-MA3FXEB1S00123456-"),
           qPrintable(box));
  const QString path = box.section('\n', 0, 0).mid(QStringLiteral("Report saved to ").size());
  const QString text = pdf_text(path);
  QVERIFY2(text.contains("Device software version: 3.1.4"), qPrintable(text));
  QVERIFY(has_row(text, {"Coolant [°C]", "88", "40", "91"}));
}

QTEST_MAIN(TestReportWriter)
#include "test_report_writer.moc"
