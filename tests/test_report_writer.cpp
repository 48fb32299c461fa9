// The PDF report of a history entry: its text (read back with pdftotext), the file
// name with a VIN from outside, never replacing a file, the cap of 200 reports, the
// copy to a removable medium chosen from a mount table, and the box texts.
#include "records/dtc/report_writer.h"
#include "support/small_fs.h"
#include "support/test_support.h"
#include "support/unusual_files.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace diag;
using namespace diag::test;
using diag::test::FifoWatch;
using diag::test::SpecialFile;

namespace {

// Every export at NOW carries "20261230-051244" in its file name and "2026-12-30 05:12:44
// (UTC+00:00)" in its text, so the tests can compare both exactly. It is given in UTC because it
// is built before initTestCase sets TZ.
const QDateTime NOW(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC);
const QString VIN = QStringLiteral("MA3FXEB1S00123456");

// The parameter reaches only the entry's identity. The information rows keep the constant VIN, so
// a test that passes another VIN changes what the file is named after and nothing in that table.
// nullopt stands for a vehicle whose VIN is not known, which differs from an empty text.
ReportContent sample_content(const std::optional<QString>& vin = VIN) {
  ReportContent c;
  c.information = {"CVN-1", VIN, "CID-7", "<b>EMS</b>", "ISO 15765-4", "500000", "2.4.1"};
  // The three lists are the stored, pending and permanent codes, in that order; the rows checked
  // below name each code with its kind.
  c.entry = make_history_entry(DtcEvent::Read, VehicleIdentity{vin, QStringLiteral("EMS"), QStringLiteral("Maruti")},
                               {"P0300"}, {"P0420"}, {"P0168"}, NOW);
  // Each figure is a name, a unit and three values. A unit is shown in brackets after the name,
  // "Engine Speed [rpm]", while the empty one leaves plain "Battery".
  c.live = {{"Engine Speed", "rpm", "812", "790", "2450"}, {"Battery", "", "12.6", "12.1", "14.2"}};
  return c;
}

// Runs the tool with its output on stdout ("-"). The -layout option keeps the cells of a table row
// side by side, which has_row needs. A missing tool gives its message as the text, so a check that
// prints the text on failure also names the cause; a run that does not start or end within 30
// seconds gives an empty text.
QString pdf_text(const QString& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return QStringLiteral("(pdftotext is missing: scripts/install-deps installs poppler-utils)");
  QProcess p;
  p.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that cannot be opened gives an empty array, so a check for "%PDF" at its start fails on a
// missing report as well as on a broken one.
QByteArray bytes_of(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One line of the text holding these words in this order, blanks between them.
bool has_row(const QString& text, const QStringList& cells) {
  // Escaping makes "(Bank 1)", "[rpm]" and "+1" match as written. It also holds the blanks inside
  // a cell to exactly one each; only the gaps between cells may be wider. The groups at both ends
  // want a blank or a line edge, so "812" is not found inside "1812".
  QStringList escaped;
  for (const QString& c : cells) escaped << QRegularExpression::escape(c);
  return QRegularExpression(QStringLiteral("(^|\\s)") + escaped.join(QStringLiteral("\\s+")) +
                                QStringLiteral("(\\s|$)"),
                            QRegularExpression::MultilineOption)
      .match(text)
      .hasMatch();
}

}  // namespace

// Qt Test runs initTestCase first and feeds a slot from the slot of the same name ending in _data,
// once for each row. The tests that write make their own TempDevice, so no test sees the files of
// another and the order of the slots does not matter.
class TestReportWriter : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Local times in the report do not depend on the machine's zone.
    qputenv("TZ", "UTC");
  }
  void the_pdf_holds_the_entry_as_text();
  void pages_are_numbered_and_tables_break_cleanly();
  void a_clearing_shows_the_codes_before_and_after_data();
  void a_clearing_shows_the_codes_before_and_after();
  void workshop_lines_head_the_report_data();
  void workshop_lines_head_the_report();
  void a_long_list_runs_over_pages();
  void file_vin_data();
  void file_vin();
  void a_hostile_vin_stays_in_the_reports_folder_data();
  void a_hostile_vin_stays_in_the_reports_folder();
  void an_existing_report_is_never_replaced();
  void a_report_is_readable_to_its_owner_and_group_only();
  void the_folder_keeps_at_most_200_reports();
  void this_runs_reports_survive_clock_jumps();
  void a_copy_goes_to_the_first_writable_medium();
  void first_writable_medium_data();
  void first_writable_medium();
  void failures_and_missing_media_are_said_in_the_box();
  void a_report_is_written_aside_then_renamed();
  void the_medium_is_tried_when_the_folder_refuses_data();
  void the_medium_is_tried_when_the_folder_refuses();
  void the_export_takes_the_providers_values_when_called();
};

void TestReportWriter::the_pdf_holds_the_entry_as_text() {
  TempDevice dev;
  // Codes are listed stored, pending, permanent. A cap of 2 therefore shows P0300 and P0420 and
  // drops P0168, and 3 - 2 = 1 gives the line "1 more code not listed".
  ReportWriter::Limits limits;
  limits.max_codes = 2;  // and the third is counted
  ReportWriter writer(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts", limits);
  const ReportResult r = writer.write(sample_content(), NOW);
  QVERIFY2(r.ok(), qPrintable(r.error));
  // The name is "report-", the VIN, the date and the time to the second. Tests below build on this
  // exact form, both to occupy a name beforehand and to tell which reports are the oldest.
  QCOMPARE(r.path, dev.paths().reports_dir + "/report-MA3FXEB1S00123456-20261230-051244.pdf");

  const QString text = pdf_text(r.path);
  QVERIFY2(text.contains("Diagnostic Trouble Code Report"), qPrintable(text));
  QVERIFY(text.contains("Device software version: 2.4.1"));
  // The first row spells out QStringList because the element type of the braced list is deduced
  // from it; the other rows can then be plain braces. A row with one cell checks a whole line of
  // text.
  for (const QStringList& row : {QStringList{"Calibration Verification No.", "CVN-1"},
                                 {"Vehicle ID No.", VIN},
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
  QVERIFY(text.contains("Page 1 of 1"));
  QVERIFY(!text.contains("Codes before clearing"));  // a read's report
  QVERIFY(!text.contains("After clearing"));

  // A code the table does not describe, with the cap lifted: no pointer to a
  // document the customer does not have, and none of the page's misspellings.
  const ReportResult all = ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts")
                               .write(sample_content(), NOW);
  // The first report already took the name for NOW, so this one gets another; the path has to come
  // from the result and cannot be reused from above.
  const QString full = pdf_text(all.path);
  QVERIFY2(has_row(full, {"Permanent", "P0168", "No description in the code library"}), qPrintable(full));
  for (const char* wrong : {"Please refer DTC Document", "Vehical", "Varification"}) QVERIFY(!full.contains(wrong));
}

void TestReportWriter::pages_are_numbered_and_tables_break_cleanly() {
  // A clearing whose codes run onto the next page, then the codes read after it:
  // as the first list grows by one, every place of the page break is met, with
  // the second table starting anywhere down the page, at its foot too.
  TempDevice dev;
  const ReportWriter writer(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts");
  // The made-up letters X and Y tell the two tables apart in the extracted text: X codes stand
  // only in the table before the clearing and Y codes only in the one after it.
  const QRegularExpression stored_row(QStringLiteral("^\\s*Stored\\s+X\\d{4}\\s"), QRegularExpression::MultilineOption);
  const QRegularExpression pending_row(QStringLiteral("^\\s*Pending\\s+Y\\d{4}\\s"),
                                       QRegularExpression::MultilineOption);
  const QRegularExpression header(QStringLiteral("^\\s*Kind\\s+Code\\s+Description\\s*$"),
                                  QRegularExpression::MultilineOption);
  int two_page_reports = 0;
  // The 41 reports differ by one row each, so the break moves through the first table, the gap
  // between the tables and the second table. before = 12, for example, lists X0000 to X0011.
  for (int before = 8; before <= 48; ++before) {
    ReportContent c = sample_content();
    // Without live figures there is no further table below the codes, and the page break falls
    // where the two code tables put it.
    c.live.clear();
    c.entry.event = DtcEvent::Clear;
    c.entry.stored.clear();
    c.entry.pending.clear();
    c.entry.permanent.clear();
    for (int i = 0; i < before; ++i) c.entry.stored << QStringLiteral("X%1").arg(i, 4, 10, QLatin1Char('0'));
    DtcHistoryEntry after = c.entry;
    after.event = DtcEvent::Read;
    after.stored.clear();
    // Four rows are enough to show both good and bad breaks of the second table: 4+0 and 2+2 are
    // accepted, 3+1 and 1+3 leave a single row on a page and fail.
    for (int i = 0; i < 4; ++i) after.pending << QStringLiteral("Y%1").arg(i, 4, 10, QLatin1Char('0'));
    c.after_clearing = after;
    // Adding the loop value to the time gives each report a name of its own, here one second
    // apart.
    const ReportResult r = writer.write(c, NOW.addSecs(before));
    QVERIFY(r.ok());
    QStringList pages = pdf_text(r.path).split(QLatin1Char('\f'));
    if (pages.last().trimmed().isEmpty()) pages.removeLast();  // after the last form feed
    const int m = static_cast<int>(pages.size());
    if (m == 2) ++two_page_reports;
    // These add up over all pages of one report. At the end they must equal the rows put in, so a
    // row lost at a page break is noticed, and so is one printed on both pages.
    int stored_seen = 0, pending_seen = 0;
    for (int n = 1; n <= m; ++n) {
      const QString& page = pages[n - 1];
      const QString where = QStringLiteral("%1 codes before, page %2:\n%3").arg(before).arg(n).arg(page);
      QVERIFY2(page.contains(QStringLiteral("Page %1 of %2").arg(n).arg(m)), qPrintable(where));
      // Both tables go through the same checks. The pairs hold pointers, so that adding to *seen
      // changes the two totals declared outside the page loop and not a copy.
      for (const auto& [rows, seen] : {std::pair{&stored_row, &stored_seen}, std::pair{&pending_row, &pending_seen}}) {
        auto it = rows->globalMatch(page);
        int count = 0;
        qsizetype first_at = -1;
        while (it.hasNext()) {
          const auto match = it.next();
          if (first_at < 0) first_at = match.capturedStart();
          ++count;
        }
        *seen += count;
        // Never a single row of a table on a page, and its header above its rows.
        QVERIFY2(count != 1, qPrintable(where));
        if (count > 0) {
          // Searching backwards from the first row finds only a header that stands above it on
          // this page; one further down the page does not count.
          QVERIFY2(page.lastIndexOf(header, first_at) >= 0, qPrintable(where));
        }
      }
    }
    QCOMPARE(stored_seen, before);
    QCOMPARE(pending_seen, 4);
  }
  // Guards the test itself: if the layout changed so that nearly all of these reports fitted on
  // one page, the checks above would pass without having met a page break.
  QVERIFY(two_page_reports > 10);
}

void TestReportWriter::a_long_list_runs_over_pages() {
  TempDevice dev;
  ReportContent content = sample_content();
  content.entry.stored.clear();
  // Makes P0100 to P0399. With the pending and the permanent code that is 302 codes, and each
  // stored one must appear, so the default cap has to lie above what this entry needs.
  for (int i = 0; i < 300; ++i) content.entry.stored << QStringLiteral("P%1").arg(i + 100, 4, 10, QLatin1Char('0'));
  const ReportResult r =
      ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts").write(content, NOW);
  QVERIFY(r.ok());
  const QString text = pdf_text(r.path);
  QVERIFY(text.count(QLatin1Char('\f')) >= 4);  // pdftotext ends each page with a form feed
  for (const QString& code : content.entry.stored) QVERIFY2(has_row(text, {"Stored", code}), qPrintable(code));
  // The live figures must still be printed after a code list that runs over several pages.
  QVERIFY(has_row(text, {"Engine Speed [rpm]", "812", "790", "2450"}));
}

// A VIN becomes part of a file name only if it passes as a whole. Blanks around it are trimmed,
// and letters, digits, "-" and "_" are kept. A VIN with a bad character is not repaired: "../../x"
// gives "unknown" and not "x", so a file name does not show a VIN nobody has.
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
  // Put together from parts because a NUL inside a plain literal would end the text there, and the
  // row would test "MA3" alone.
  QTest::newRow("a NUL") << QString("MA3") + QChar(0) + "x"
                         << "unknown";
  // The two sides of the length limit: 32 characters are still taken, 33 give "unknown" and are
  // not cut down to 32.
  QTest::newRow("32 characters") << QString(32, 'A') << QString(32, 'A');
  QTest::newRow("33 characters") << QString(33, 'A') << "unknown";
}

void TestReportWriter::file_vin() {
  QFETCH(QString, vin);
  QFETCH(QString, name);
  // A column of texts cannot hold "no value", so the marker is turned into nullopt here. That
  // keeps "no VIN" and the empty VIN two separate cases, though both end as "unknown".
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
  // Listed before the export, while the reports folder does not exist yet. The writer makes that
  // folder, so the old list plus "reports" is all that may be found afterwards; a file that landed
  // next to the folder would show up as an extra name.
  const QStringList root = QDir(dev.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  const ReportResult r =
      ReportWriter(reports, dev.paths().media_dir, dev.root() + "/no-mounts").write(sample_content(vin), NOW);
  QVERIFY(r.ok());
  QCOMPARE(r.path, reports + "/report-unknown-20261230-051244.pdf");
  QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
           QStringList{"report-unknown-20261230-051244.pdf"});
  QStringList expected = root + QStringList{"reports"};
  // "reports" was added at the end, while entryList returns its names in order, so the expected
  // list must be put in order before the comparison.
  expected.sort();
  QCOMPARE(QDir(dev.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
}

void TestReportWriter::an_existing_report_is_never_replaced() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  // Takes the very name the first export would choose. The writer then looks for a free name,
  // counting from 2: the first export gets "-2" and the second, with "-2" now taken as well, gets
  // "-3".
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
  // Checked only after the umask is back: a failing check returns from the method at once, and the
  // umask belongs to the whole process, so the following tests would otherwise run with 0.
  QVERIFY2(r.ok(), qPrintable(r.error));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(r.path).constData(), &st), 0);
  // The mask drops the file type and keeps the special bits along with the permissions. With a
  // umask of 0 nothing is taken away from the requested mode, so 0640 must be what the writer
  // itself asks for.
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestReportWriter::the_folder_keeps_at_most_200_reports() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  // 205 reports of earlier runs, whose modification times run against their
  // names: the time in the name decides.
  const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
  QStringList old;
  for (int i = 0; i < 205; ++i) {
    // Every second name carries a VIN and the others "unknown". Sorting by the whole name would
    // put all the VIN names first, so only a comparison of the date part gives the expected
    // result.
    const QString name = QStringLiteral("report-%1-%2-000000.pdf")
                             .arg(i % 2 ? VIN : "unknown", QDate(2025, 1, 1).addDays(i).toString("yyyyMMdd"));
    old << name;
    dev.write("reports/" + name, "old");
    QFile f(reports + "/" + name);
    // setFileTime works on an open file only, and ReadWrite opens it without cutting its content.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(base.addSecs(-i), QFileDevice::FileModificationTime));
  }
  // Not reports of this program, whatever they look like.
  const QStringList foreign = {"report-customer-signed.pdf", "report-x-20251340-000000.pdf",
                               "report-x-20250101-000000-1.pdf", "report-x-20250101-000000.pdf.bak", "notes.txt"};
  for (const QString& n : foreign) dev.write("reports/" + n, "the user's");
  // The link and the folder below have fitting names dated 2000, older than everything else. If
  // they counted as reports they would be the first to go, so their survival shows that only
  // regular files are pruned.
  dev.write("elsewhere/signed.pdf", "the link's target");
  QVERIFY(QFile::link(dev.root() + "/elsewhere/signed.pdf", reports + "/report-linked-20000101-000000.pdf"));
  QVERIFY(QDir().mkpath(reports + "/report-folder-20000101-000000.pdf"));

  const ReportResult r =
      ReportWriter(reports, dev.paths().media_dir, dev.root() + "/no-mounts").write(sample_content(), NOW);
  QVERIFY(r.ok());
  // The 205 old reports and the new one make 206. With a cap of 200 the six oldest go, i = 0 to 5,
  // which leaves 199 old ones and the new one. The foreign files, the link and the folder are
  // neither counted nor deleted.
  QStringList expected = old;
  expected = expected.mid(6);  // the oldest by the time in the name
  expected << QFileInfo(r.path).fileName() << foreign << "report-linked-20000101-000000.pdf"
           << "report-folder-20000101-000000.pdf";
  expected.sort();
  // Naming QDir::Name makes the order depend on case, as in QStringList::sort: "report-MA3..."
  // comes before "report-customer...". The default order of QDir ignores case and would not match
  // the expected list.
  QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name), expected);
  QCOMPARE(dev.read("elsewhere/signed.pdf"), QByteArray("the link's target"));
  QVERIFY(QFileInfo(reports + "/report-linked-20000101-000000.pdf").isSymLink());
}

void TestReportWriter::this_runs_reports_survive_clock_jumps() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  // 199 reports dated ahead of the clock (copied from a device whose clock ran
  // fast), then exports at the time, an hour back, and back again.
  const auto ahead = [](int i) {
    // Gives names from 10:00:00 to 10:03:18 on 2030-01-01, all later than NOW. Judged by time
    // alone, each new report would be the oldest in the folder and would be deleted as soon as it
    // was written.
    return QStringLiteral("report-unknown-20300101-%1.pdf").arg(QTime(10, 0).addSecs(i).toString("HHmmss"));
  };
  for (int i = 0; i < 199; ++i) dev.write("reports/" + ahead(i), "x");
  // One writer makes all four exports, since the reports to be spared are those of its own run. A
  // new writer for each export would not test that.
  const ReportWriter writer(reports, dev.paths().media_dir, dev.root() + "/no-mounts");
  QStringList ours;
  for (const QDateTime& at : {NOW, NOW.addSecs(-3600), NOW.addSecs(-3590), NOW.addSecs(-7200)}) {
    const ReportResult r = writer.write(sample_content(), at);
    QVERIFY2(r.ok(), qPrintable(r.error));
    ours << QFileInfo(r.path).fileName();
  }
  // The first export fills the folder to 199 + 1 = 200. Each of the next three goes one over the
  // cap and pushes out the oldest report that is not from this run: ahead(0), ahead(1) and
  // ahead(2), while ahead(3) stays.
  const QStringList left = QDir(reports).entryList(QDir::Files);
  QCOMPARE(left.size(), 200);
  for (const QString& n : ours) QVERIFY2(left.contains(n), qPrintable(n));
  for (int i = 0; i < 3; ++i) QVERIFY(!left.contains(ahead(i)));
  QVERIFY(left.contains(ahead(3)));

  // Once nothing else is left, this run's own go too, the first written first.
  const ReportWriter::Limits three{3, 1000, 200};
  TempDevice small;
  const ReportWriter few(small.paths().reports_dir, small.paths().media_dir, small.root() + "/no-mounts", three);
  // The fourth export goes over the cap with only own reports in the folder. The one written
  // first, at NOW, is deleted, although the last one, two hours earlier by its name, is older:
  // among a run's own reports the order of writing decides.
  QStringList written;
  for (const QDateTime& at : {NOW, NOW.addSecs(-3600), NOW.addSecs(60), NOW.addSecs(-7200)})
    written << QFileInfo(few.write(sample_content(), at).path).fileName();
  QStringList expected{written[1], written[2], written[3]};
  expected.sort();
  QCOMPARE(QDir(small.paths().reports_dir).entryList(QDir::Files, QDir::Name), expected);
}

void TestReportWriter::a_copy_goes_to_the_first_writable_medium() {
  TempDevice dev;
  const QString media = dev.paths().media_dir;
  // The folders are made beforehand because a mount point that does not exist is passed over.
  for (const char* d : {"media/ro_stick", "media/usb1", "media/usb2", "elsewhere"})
    QVERIFY(QDir().mkpath(dev.root() + "/" + d));
  // Each line holds device, mount point, type and options. The first two lines are writable but
  // lie outside the media folder, and ro_stick lies inside but is read-only. usb1 is the first to
  // meet both conditions, and usb2 shows that the search stops there.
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

  // Blanks separate the fields of a mount table, so a blank within a path is written as the octal
  // escape \040. It has to be turned back before the path is looked up, or this stick would not be
  // found.
  QTest::newRow("an escaped blank in the mount point") << "/dev/sdb1 {media}/My\\040Stick vfat rw 0 0"
                                                       << "media/My Stick"
                                                       << "media/My Stick";
  QTest::newRow("the media folder itself is no medium") << "/dev/sdb1 {media} vfat rw 0 0"
                                                        << "media"
                                                        << "";
  // The path begins with the same characters as the media folder but does not lie beneath it.
  // Comparing the beginning is not enough; a separator must follow it.
  QTest::newRow("a sibling folder with the same start") << "/dev/sdb1 {root}/media-x vfat rw 0 0"
                                                        << "media-x"
                                                        << "";
  // Read as text this path lies beneath the media folder, but it leads out again through "..".
  QTest::newRow("a path that climbs out") << "/dev/sdb1 {media}/../elsewhere vfat rw 0 0"
                                          << "elsewhere"
                                          << "";
  QTest::newRow("a mount point that is gone") << "/dev/sdb1 {media}/gone vfat rw 0 0"
                                              << "media/other"
                                              << "";
  // Without the options field nothing says whether the medium can be written to, so the line is
  // passed over.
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
  // Making the folder first matters for the row that expects a medium: without it "media/My Stick"
  // would be refused in the same way as "media/gone".
  QVERIFY(QDir().mkpath(dev.root() + "/" + folder));
  table.replace("{media}", dev.paths().media_dir).replace("{root}", dev.root());
  QCOMPARE(ReportWriter::first_writable_medium(table.toUtf8(), dev.paths().media_dir),
           medium.isEmpty() ? QString() : dev.root() + "/" + medium);
}

void TestReportWriter::failures_and_missing_media_are_said_in_the_box() {
  TempDevice dev;
  // The mount table named here does not exist. That counts as no medium, not as an error: the
  // report is saved and the box says there was nothing to copy it to.
  const ReportResult plain = ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts")
                                 .write(sample_content(), NOW);
  QCOMPARE(plain.message(), QStringLiteral("Report saved to %1\nNo removable medium to copy it to").arg(plain.path));

  // A file in place of a parent folder stops the creation for root as well, whereas missing
  // permissions would not. The test therefore fails the export whoever runs it.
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

void TestReportWriter::a_report_is_written_aside_then_renamed() {
  TempDevice dev;
  const QString reports = dev.paths().reports_dir;
  // What a crash in the middle of an earlier export left, and look-alikes that stay.
  dev.write("reports/.report-MA3FXEB1S00123456-20261229-101010.pdf.Ab12Cd", "%PDF-1.4 cut short");
  // A leftover is known by a leading dot, a full report name with its time, and a random ending.
  // The file above fits and is deleted by the next export; this one has no time in its name and
  // stays.
  dev.write("reports/.report-x.pdf.Ab12Cd", "not one of ours");
  dev.write("elsewhere/target", "the link's target");
  // The name fits a leftover completely, but it is a link, so neither the link nor its target may
  // be touched.
  QVERIFY(QFile::link(dev.root() + "/elsewhere/target", reports + "/.report-l-20261229-101010.pdf.Zz99zz"));
  // A link under the report's own name is neither followed nor replaced.
  QVERIFY(QFile::link(dev.root() + "/elsewhere/target", reports + "/report-MA3FXEB1S00123456-20261230-051244.pdf"));
  const ReportResult r =
      ReportWriter(reports, dev.paths().media_dir, dev.root() + "/no-mounts").write(sample_content(), NOW);
  // The link takes up the plain name even though it is no report, so the export moves on to "-2".
  QCOMPARE(r.path, reports + "/report-MA3FXEB1S00123456-20261230-051244-2.pdf");
  QVERIFY(bytes_of(r.path).startsWith("%PDF"));
  // "%PDF" at the start and "%%EOF" at the end show that the whole document is there. trimmed()
  // removes the line break that may follow the end mark.
  QVERIFY(bytes_of(r.path).trimmed().endsWith("%%EOF"));
  // Hidden is needed to see names that start with a dot. The list lacks the old leftover, which
  // was deleted, and holds no temporary file of this export, which was renamed to its final name.
  QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
           QStringList({".report-l-20261229-101010.pdf.Zz99zz", ".report-x.pdf.Ab12Cd",
                        "report-MA3FXEB1S00123456-20261230-051244-2.pdf",
                        "report-MA3FXEB1S00123456-20261230-051244.pdf"}));
  QCOMPARE(dev.read("elsewhere/target"), QByteArray("the link's target"));
  // Not the temporary's 0600: readable to the group, as every report (never to others).
  QCOMPARE(QFileInfo(r.path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::ReadGroup);
}

void TestReportWriter::the_medium_is_tried_when_the_folder_refuses_data() {
  QTest::addColumn<QString>("folder");  // "ok", "a file" (no folder can be made), "read-only"
  QTest::addColumn<QString>("medium");  // "rw", "ro", "ro, then rw", "none"
  QTest::addColumn<QString>("box");     // {path} {copy} {media} {folder_error} filled in
  // When only the medium takes the report, the copy becomes the report: its path stands in the
  // first line, and the folder's error follows as a note instead of making the export a failure.
  QTest::newRow("folder refused, medium takes it")
      << "a file"
      << "rw"
      << "Report saved to {copy}\nNot saved to the reports folder: {folder_error}";
  QTest::newRow("read-only folder, medium takes it")
      << "read-only"
      << "rw"
      << "Report saved to {copy}\nNot saved to the reports folder: {folder_error}";
  QTest::newRow("folder refused, read-only medium")
      << "a file"
      << "ro"
      << "Report not written: {folder_error}\nNot copied to {media}/usb: the medium is read-only";
  // With no medium the box gives the folder's error alone; the line about a missing medium belongs
  // to a report that was saved.
  QTest::newRow("folder refused, no medium") << "a file"
                                             << "none"
                                             << "Report not written: {folder_error}";
  QTest::newRow("only a read-only medium")
      << "ok"
      << "ro"
      << "Report saved to {path}\nNot copied to {media}/usb: the medium is read-only";
  // A read-only medium is named only if no writable one is found. Here the second takes the copy,
  // so the first is not mentioned.
  QTest::newRow("a read-only medium before a writable one") << "ok"
                                                            << "ro, then rw"
                                                            << "Report saved to {path}\nCopied to {copy}";
}

void TestReportWriter::the_medium_is_tried_when_the_folder_refuses() {
  QFETCH(QString, folder);
  QFETCH(QString, medium);
  QFETCH(QString, box);
  TempDevice dev;
  SmallFilesystem ro_fs;
  QString reports = dev.paths().reports_dir;
  QString folder_error;
  if (folder == "a file") {
    dev.write("reports", "a file where the folder should be");
    folder_error = "cannot create " + reports;
  } else if (folder == "read-only") {
    // A read-only mount refuses root too. Taking away the write permission would not, and a run
    // that is able to mount is usually one by root.
    if (!ro_fs.mounted() || !ro_fs.make_read_only()) QSKIP("mounting a read-only tmpfs needs root");
    reports = ro_fs.path();
    // This folder exists, so making it is not what fails. The error comes from creating the file
    // in it and therefore names the file and the system's reason, not just the folder as in the
    // case above.
    folder_error = reports + "/report-MA3FXEB1S00123456-20261230-051244.pdf: Read-only file system";
    folder_error = "cannot create " + folder_error;
  }
  const QString media = dev.paths().media_dir;
  QString table;
  // "ro, then rw" meets both conditions and gives two lines, the read-only one first; "none" meets
  // neither and leaves the table empty.
  if (medium.startsWith("ro")) table += QStringLiteral("/dev/sda1 %1/usb vfat ro,nosuid 0 0\n").arg(media);
  if (medium.endsWith("rw")) table += QStringLiteral("/dev/sdb1 %1/usb2 vfat rw 0 0\n").arg(media);
  // Both folders exist in every row, mounted or not. With "none" this shows that a folder beneath
  // the media folder is not used unless the mount table lists it.
  QVERIFY(QDir().mkpath(media + "/usb") && QDir().mkpath(media + "/usb2"));
  dev.write("mounts", table.toUtf8());
  const ReportResult r = ReportWriter(reports, media, dev.root() + "/mounts").write(sample_content(), NOW);
  // The paths are taken from the result, so this compares the wording only; the name of the copy
  // is checked on its own below.
  box.replace("{path}", r.path)
      .replace("{copy}", r.copy_path)
      .replace("{media}", media)
      .replace("{folder_error}", folder_error);
  QCOMPARE(r.message(), box);
  if (r.copied()) {
    QCOMPARE(r.copy_path, media + "/usb2/report-MA3FXEB1S00123456-20261230-051244.pdf");
    QVERIFY(bytes_of(r.copy_path).trimmed().endsWith("%%EOF"));
  }
}

void TestReportWriter::the_export_takes_the_providers_values_when_called() {
  TempDevice dev;
  // Declared before the export because the provider holds a reference to it and is called later.
  QString version = "1.0";
  const ReportExport export_entry = make_report_export(
      ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts"),
      [&] { return std::array<QString, INFORMATION_ROWS>{"", "", "", "", "", "", version}; },
      [] {
        return std::vector<LiveFigure>{{"Coolant", "°C", "88", "40", "91"}};
      });
  version = "3.1.4";  // asked for at the export, not when wired
  const QString box = export_entry(sample_content().entry);
  // The export takes the current time and not NOW, so the name can be compared only up to the VIN.
  // The real path is then cut out of the first line of the box.
  QVERIFY2(box.startsWith("Report saved to " + dev.paths().reports_dir + "/report-MA3FXEB1S00123456-"),
           qPrintable(box));
  const QString path = box.section('\n', 0, 0).mid(QStringLiteral("Report saved to ").size());
  const QString text = pdf_text(path);
  QVERIFY2(text.contains("Device software version: 3.1.4"), qPrintable(text));
  QVERIFY(has_row(text, {"Coolant [°C]", "88", "40", "91"}));
}

void TestReportWriter::a_clearing_shows_the_codes_before_and_after_data() {
  QTest::addColumn<bool>("read_again");
  QTest::addColumn<QStringList>("after_codes");  // stored codes of the read after it
  QTest::newRow("read again, the codes came back") << true << QStringList{"P0300"};
  QTest::newRow("read again, no codes") << true << QStringList{};
  QTest::newRow("not read again") << false << QStringList{};
}

void TestReportWriter::a_clearing_shows_the_codes_before_and_after() {
  QFETCH(bool, read_again);
  QFETCH(QStringList, after_codes);
  TempDevice dev;
  DtcHistory history(dev.paths());
  const VehicleIdentity who{VIN, QStringLiteral("EMS"), QStringLiteral("Maruti")};
  const DtcHistoryEntry clearing = make_history_entry(DtcEvent::Clear, who, {"P0300", "P0171"}, {"P0420"}, {}, NOW);
  // This earlier read holds the same codes as the clearing. A look-up that ignored the order in
  // time could take it for the read after the clearing.
  QVERIFY(history.append(make_history_entry(DtcEvent::Read, who, {"P0300", "P0171"}, {"P0420"}, {}, NOW.addSecs(-60))));
  QVERIFY(history.append(clearing));
  // Another vehicle read in between is not this one's "after".
  QVERIFY(history.append(make_history_entry(DtcEvent::Read, VehicleIdentity{QStringLiteral("OTHERVIN"), {}, {}},
                                            {"U0100"}, {}, {}, NOW.addSecs(30))));
  if (read_again) {
    // 95 seconds after 05:12:44 is 05:14:19, the time expected in the "Read at" row. The read at
    // 400 seconds has a code of its own, P0128, so it is noticed if the later one is picked.
    QVERIFY(history.append(make_history_entry(DtcEvent::Read, who, after_codes, {}, {}, NOW.addSecs(95))));
    QVERIFY(history.append(make_history_entry(DtcEvent::Read, who, {"P0128"}, {}, {}, NOW.addSecs(400))));
  }

  // The two providers are left out, and the report must be written without them. The look-up
  // refers to the history above, which outlives the export.
  const ReportExport export_entry =
      make_report_export(ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts"), {},
                         {}, ReportExtras{QString(), [&](const DtcHistoryEntry& e) {
                                            return history.first_read_after(e);
                                          }});
  const QString box = export_entry(clearing);
  const QString text = pdf_text(box.section('\n', 0, 0).mid(QStringLiteral("Report saved to ").size()));
  QVERIFY2(text.contains("Codes before clearing"), qPrintable(text));
  const qsizetype after_at = text.indexOf("After clearing");
  QVERIFY2(after_at > 0, qPrintable(text));
  // The text is cut in two because the same code may stand in both parts: P0300 after the clearing
  // proves nothing unless it is searched for in the second part alone.
  const QString before = text.left(after_at), after = text.mid(after_at);
  QVERIFY(has_row(before, {"Time", "2026-12-30 05:12:44 (UTC+00:00)"}));
  QVERIFY(has_row(before, {"Stored", "P0171"}));
  QVERIFY(has_row(before, {"Pending", "P0420"}));
  QVERIFY(!after.contains("U0100"));
  QVERIFY(!after.contains("P0128"));  // a later read, not the first
  if (!read_again) {
    QVERIFY2(after.contains("Not read again yet"), qPrintable(after));
    return;
  }
  QVERIFY2(has_row(after, {"Read at", "2026-12-30 05:14:19 (UTC+00:00)"}), qPrintable(after));
  QVERIFY(!after.contains("Not read again yet"));
  if (after_codes.isEmpty())
    QVERIFY(after.contains("No trouble codes"));
  else
    QVERIFY(has_row(after, {"Stored", "P0300", "Random/Multiple Cylinder Misfire Detected"}));
  // P0420 was pending before the clearing and the next read did not find it, so it must not be
  // carried over into the second list.
  QVERIFY(!after.contains("P0420"));
}

void TestReportWriter::workshop_lines_head_the_report_data() {
  QTest::addColumn<QByteArray>("file");    // "(none)": no file; "(fifo)", "(oversized)"
  QTest::addColumn<QStringList>("lines");  // what the report starts with, before its title
  QTest::addColumn<QString>("logged");     // a part of the log line, empty: none
  // In the raw literal the \n stays two characters; reading the JSON turns it into a line break,
  // and the address gives two lines in the report.
  QTest::newRow("name, address over two lines, phone")
      << QByteArray(
             R"({"name": "Ridge Road Motors", "address": "12 Ridge Road\nMillbrook 4021", "phone": "+1 555 0100"})")
      << QStringList{"Ridge Road Motors", "12 Ridge Road", "Millbrook 4021", "Phone: +1 555 0100"} << QString();
  // A null field and one that is not there are both simply left out, without a log line. The
  // markup is printed as typed.
  QTest::newRow("only a name, the others null")
      << QByteArray(R"({"name": "<b>Ridge</b>", "address": null})") << QStringList{"<b>Ridge</b>"} << QString();
  QTest::newRow("no file") << QByteArray("(none)") << QStringList{} << QString();
  QTest::newRow("an empty object") << QByteArray("{}") << QStringList{} << QString();
  QTest::newRow("not JSON") << QByteArray(R"({"name": "Ridge)") << QStringList{} << "is not valid JSON";
  QTest::newRow("a list") << QByteArray(R"(["Ridge"])") << QStringList{} << "does not hold a JSON object";
  // One field of the wrong type drops all the details: the name is fine by itself, yet the report
  // starts without it, and the log names the field.
  QTest::newRow("a number for the phone")
      << QByteArray(R"({"name": "Ridge", "phone": 5550100})") << QStringList{} << "\"phone\" is not a text";
  // Opening a FIFO for reading waits until someone writes to it, which would hang the export. The
  // kind of file must be known before it is opened.
  QTest::newRow("a FIFO") << QByteArray("(fifo)") << QStringList{} << "is not a regular file";
  QTest::newRow("beyond the bound") << QByteArray("(oversized)") << QStringList{} << "is larger than";
}

void TestReportWriter::workshop_lines_head_the_report() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, lines);
  QFETCH(QString, logged);
  TempDevice dev;
  const QString path = dev.paths().workshop_json;
  if (file == "(fifo)") {
    QVERIFY(place_special_file(path, SpecialFile::Fifo));
  } else if (file == "(oversized)") {
    QVERIFY(place_special_file(path, SpecialFile::Oversized));
  } else if (file != "(none)") {
    dev.write("configs/workshop.json", file);
  }
  // Started once the FIFO is in place and asked at the end. A count of 0 shows that it was turned
  // down without being opened; in the other rows there is nothing to watch.
  const FifoWatch watch(file == "(fifo)" ? QStringList{path} : QStringList{});
  // Set up before the export is made, so a warning is caught whether the file is read then or at
  // the call.
  LogCapture log;
  const ReportExport export_entry =
      make_report_export(ReportWriter(dev.paths().reports_dir, dev.paths().media_dir, dev.root() + "/no-mounts"), {},
                         {}, ReportExtras{path, {}});
  const QString box = export_entry(sample_content().entry);
  // Whatever the file, the report is written.
  QVERIFY2(box.startsWith("Report saved to "), qPrintable(box));
  const QString text = pdf_text(box.section('\n', 0, 0).mid(QStringLiteral("Report saved to ").size()));
  const QString head = text.left(text.indexOf("Diagnostic Trouble Code Report"));
  QStringList shown;
  // Indents and empty lines come from the page layout, so only the trimmed words are compared. As
  // the text is cut at the title, anything printed above it must be one of the expected lines.
  for (const QString& l : head.split('\n'))
    if (!l.trimmed().isEmpty()) shown << l.trimmed();
  QCOMPARE(shown, lines);
  if (logged.isEmpty()) {
    // A device without workshop details is a normal case and must not fill the log with warnings.
    QVERIFY(!log.any_contains("Workshop"));
  } else {
    const QString all = log.lines().join('\n');
    QVERIFY2(log.any_contains("[ReportWriter] ⚠️ Workshop details left out: " + path), qPrintable(all));
    QVERIFY2(log.any_contains(logged), qPrintable(all));
  }
  QCOMPARE(watch.opened(), 0);
}

// The class with Q_OBJECT is defined in this source file, so its generated code is included below,
// where the class is already known.
QTEST_MAIN(TestReportWriter)
#include "test_report_writer.moc"
