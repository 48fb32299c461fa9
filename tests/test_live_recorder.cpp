// Live data recordings: the CSV bytes, names that never overwrite, the stops (on
// request, on quit, full disk, removed file or folder) each leaving a valid CSV,
// and the folder's bounds. The file is written on a thread of its own, so a
// failure reaches the recorder through the event loop.
#include "records/live/live_recorder.h"
#include "support/os_shim.h"
#include "support/small_fs.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using diag::Json;
using diag::LiveParam;
using diag::LiveRecorder;
using Cause = diag::LiveRecorder::StopCause;
using namespace diag::test;

namespace {

const QDateTime START = QDateTime(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC);
const std::vector<LiveParam> TWO = {{"RPM", "Engine Speed", "rpm"}, {"NOTE", "Note", ""}};

QByteArray read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Splits RFC 4180 text into records of fields; false when it is not valid CSV
// (a quote in an unquoted field, an unterminated quote, a line without CRLF).
bool parse_csv(const QByteArray& text, std::vector<QStringList>* records) {
  records->clear();
  QStringList fields;
  QByteArray field;
  bool quoted = false, in_quotes = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c != '"')
        field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        field += text[++i];
      else
        in_quotes = false;
    } else if (c == '"') {
      if (!field.isEmpty() || quoted) return false;
      quoted = in_quotes = true;
    } else if (c == ',') {
      fields << QString::fromUtf8(field);
      field.clear();
      quoted = false;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      ++i;
      fields << QString::fromUtf8(field);
      records->push_back(fields);
      fields.clear();
      field.clear();
      quoted = false;
    } else if (c == '\n') {
      return false;
    } else {
      if (quoted) return false;
      field += c;
    }
  }
  return !in_quotes && field.isEmpty() && fields.isEmpty();
}

// A valid CSV with the header of `params` and rows of its width; the row count.
int check_recording(const QString& path, const std::vector<LiveParam>& params) {
  std::vector<QStringList> records;
  const QByteArray text = read_file(path);
  if (!text.startsWith(LiveRecorder::header_line(params))) return -1;
  if (!parse_csv(text, &records)) return -2;
  for (const auto& r : records)
    if (r.size() != int(params.size()) + 2) return -3;  // time_s, utc and the values
  return int(records.size()) - 1;
}

// Stopping returns at once; stopped() follows once the file is closed.
void stop_and_wait(LiveRecorder& rec) {
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  rec.stop();
  QVERIFY(!rec.recording());
  QVERIFY(stopped.wait(10000));
}

QString stamp_name(int minute, int suffix = 1) {
  return QStringLiteral("live-20260101-10%1%2.csv")
      .arg(minute, 2, 10, QLatin1Char('0'))
      .arg(QStringLiteral("00") + (suffix > 1 ? QStringLiteral("-%1").arg(suffix) : QString()));
}

}  // namespace

class LiveRecorderTest : public QObject {
  Q_OBJECT
 private slots:
  void header_quoting_and_rows_match_the_golden_file();
  void formula_cells_are_kept_as_text_data();
  void formula_cells_are_kept_as_text();
  void names_never_overwrite();
  void a_recording_is_readable_to_its_owner_and_group_only();
  void stops_flush_and_say_why();
  void rows_reach_the_file_without_a_stop();
  void full_disk_stops_with_a_valid_csv();
  void a_disk_too_far_behind_stops_the_recording();
  void removal_stops_the_recording_data();
  void removal_stops_the_recording();
  void oldest_recordings_go_beyond_the_file_count();
  void oldest_recordings_go_beyond_the_byte_limit();
  void retention_keeps_this_runs_and_foreign_files();
  void stopping_never_waits_for_the_disk();
  void unusable_folder_fails_to_start();
};

void LiveRecorderTest::header_quoting_and_rows_match_the_golden_file() {
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  LiveRecorder rec(folder);
  QSignalSpy changed(&rec, &LiveRecorder::recording_changed);
  const std::vector<LiveParam> params = {{"RPM", "Engine Speed", "rpm"},
                                         {"ECT", "Coolant, engine", "°C"},
                                         {"MODE", "Mode \"A\"", ""},
                                         {"NOTE", "Two\nlines", "x"},
                                         {"V", "Voltage", "V"}};
  QVERIFY(!QDir(folder).exists());  // made on first use
  QVERIFY(rec.start(params, 10000, START));
  QCOMPARE(changed.count(), 1);
  QCOMPARE(rec.file_path(), folder + "/live-20261230-051244.csv");
  // The wall clock beside the monotonic one: it may be given in another zone
  // (written in UTC), jump back when the clock is set (time_s goes on), or be
  // unknown (an empty field).
  const QDateTime at_start(QDate(2026, 12, 30), QTime(5, 12, 44, 7), Qt::UTC);
  rec.append(Json{{"RPM", 850}, {"ECT", 88.5}, {"MODE", "idle"}, {"NOTE", "ok"}, {"V", 14.0}}, 10000, at_start);
  rec.append(Json{{"RPM", 900}, {"MODE", "say \"hi\""}, {"NOTE", "a,b"}, {"V", nullptr}}, 10250,
             at_start.addMSecs(250).toOffsetFromUtc(5 * 3600 + 1800));
  rec.append(Json{{"ECT", -40}, {"MODE", "line1\r\nline2"}, {"NOTE", Json::array({1, 2.5})}, {"RPM", true}}, 11005,
             at_start.addMSecs(1005));
  rec.append(Json::array({1}), 12000, at_start.addMSecs(2000));  // no report: no row
  rec.append(Json{{"RPM", "  padded "}, {"ECT", Json{{"a", 1}}}, {"MODE", ""}, {"V", 0.1}}, 72500,
             at_start.addMSecs(62500).addSecs(-3600));
  rec.append(Json::object(), 3610000, QDateTime());
  stop_and_wait(rec);
  QCOMPARE(changed.count(), 2);
  QCOMPARE(rec.rows_written(), 5L);
  const QByteArray golden = read_file(QFINDTESTDATA("data/live-recording.csv"));
  QVERIFY(golden.endsWith("\r\n"));
  QCOMPARE(read_file(folder + "/live-20261230-051244.csv"), golden);
}

void LiveRecorderTest::formula_cells_are_kept_as_text_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("cell");
  QTest::newRow("a formula") << "=HYPERLINK(\"http://x\")" << QByteArray(R"x("'=HYPERLINK(""http://x"")")x");
  QTest::newRow("a command") << "=cmd|' /C calc'!A0" << QByteArray("'=cmd|' /C calc'!A0");
  QTest::newRow("@") << "@SUM(1+1)" << QByteArray("'@SUM(1+1)");
  QTest::newRow("+5") << "+5" << QByteArray("'+5");
  QTest::newRow("-inf") << "-inf" << QByteArray("'-inf");
  QTest::newRow("a lone minus") << "-" << QByteArray("'-");
  QTest::newRow("-.5") << "-.5" << QByteArray("'-.5");
  QTest::newRow("-5.") << "-5." << QByteArray("'-5.");
  QTest::newRow("a tab") << "\tx" << QByteArray("'\tx");
  QTest::newRow("a CR") << "\r=1" << QByteArray("\"'\r=1\"");
  QTest::newRow("-5") << "-5" << QByteArray("-5");
  QTest::newRow("-12.5") << "-12.5" << QByteArray("-12.5");
  QTest::newRow("-1.5E+3") << "-1.5E+3" << QByteArray("-1.5E+3");
  QTest::newRow("-1e5 ") << "-1e5 " << QByteArray("'-1e5 ");
  QTest::newRow("a digit beyond ASCII") << QString("-\u0665") << QByteArray("'-\xd9\xa5");
  QTest::newRow("= later") << "a=1" << QByteArray("a=1");
  QTest::newRow("empty") << "" << QByteArray("");
}

void LiveRecorderTest::formula_cells_are_kept_as_text() {
  QFETCH(QString, text);
  QFETCH(QByteArray, cell);
  QCOMPARE(LiveRecorder::csv_field(text), cell);
}

void LiveRecorderTest::names_never_overwrite() {
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  QDir().mkpath(folder);
  write_file(folder + "/live-20261230-051244.csv", "someone else's\r\n");
  // A link with the next name must not be followed either.
  QVERIFY(QFile::link(dev.root() + "/elsewhere.csv", folder + "/live-20261230-051244-2.csv"));
  LiveRecorder rec(folder);
  QStringList paths;
  for (int i = 0; i < 2; ++i) {
    QVERIFY(rec.start(TWO, 0, START));
    rec.append(Json{{"RPM", i}}, 1000, START);
    paths << rec.file_path();
    stop_and_wait(rec);
  }
  QCOMPARE(paths, QStringList({folder + "/live-20261230-051244-3.csv", folder + "/live-20261230-051244-4.csv"}));
  QCOMPARE(read_file(folder + "/live-20261230-051244.csv"), QByteArray("someone else's\r\n"));
  QVERIFY(!QFile::exists(dev.root() + "/elsewhere.csv"));
  QCOMPARE(read_file(paths[1]),
           QByteArray("time_s,utc,Engine Speed [rpm],Note\r\n1.000,2026-12-30T05:12:44.000Z,1,\r\n"));
}

void LiveRecorderTest::a_recording_is_readable_to_its_owner_and_group_only() {
  const mode_t umask_before = ::umask(0);
  TempDevice dev;
  QDir().mkpath(dev.paths().recordings_dir);
  LiveRecorder rec(dev.paths().recordings_dir);
  const bool started = rec.start(TWO, 0, START);
  ::umask(umask_before);
  QVERIFY(started);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(rec.file_path()).constData(), &st), 0);
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
  rec.stop();
}

void LiveRecorderTest::stops_flush_and_say_why() {
  struct Case {
    const char* name;
    Cause cause;
    QString reason;
  };
  const Case cases[] = {
      {"stop", Cause::Requested, "The recording was stopped."},
      {"page left", Cause::PageLeft, "The Live page was left."},
      {"application quits", Cause::Shutdown, "The application is closing."},
      {"recorder destroyed", Cause::Shutdown, ""},
  };
  for (const Case& c : cases) {
    TempDevice dev;
    // A long flush interval: only the stop itself can have written the rows.
    auto rec = std::make_unique<LiveRecorder>(dev.paths().recordings_dir, LiveRecorder::Limits{200, 1 << 30, 3600000});
    QSignalSpy stopped(rec.get(), &LiveRecorder::stopped);
    QVERIFY(rec->start(TWO, 0, START));
    const QString path = rec->file_path();
    for (int i = 0; i < 3; ++i) rec->append(Json{{"RPM", i}, {"NOTE", "n"}}, i * 100, START);
    QCOMPARE(check_recording(path, TWO), 0);

    const QString which = QString::fromLatin1(c.name);
    if (which == "application quits")
      QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    else if (which == "recorder destroyed")
      rec.reset();
    else
      rec->stop(c.cause);

    if (which == "recorder destroyed") {
      QCOMPARE(check_recording(path, TWO), 3);
      continue;
    }
    QVERIFY(!rec->recording());
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(check_recording(path, TWO), 3);
    QCOMPARE(stopped[0][0].value<Cause>(), c.cause);
    QCOMPARE(stopped[0][1].toString(), c.reason);
    QCOMPARE(stopped[0][2].toString(), path);
    rec->stop();  // nothing more
    rec->append(Json{{"RPM", 9}}, 1000, START);
    QTest::qWait(20);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(check_recording(path, TWO), 3);
  }
}

void LiveRecorderTest::rows_reach_the_file_without_a_stop() {
  TempDevice dev;
  LiveRecorder rec(dev.paths().recordings_dir);  // the shipped once-a-second flush
  QVERIFY(rec.start(TWO, 0, START));
  rec.append(Json{{"RPM", 1}}, 10, START);
  QTRY_COMPARE_WITH_TIMEOUT(check_recording(rec.file_path(), TWO), 1, 5000);
  QVERIFY(rec.recording());
}

void LiveRecorderTest::full_disk_stops_with_a_valid_csv() {
  SmallFilesystem fs(64);
  if (!fs.mounted()) QSKIP("mounting a small tmpfs needs root");
  const QString folder = fs.path() + "/recordings";
  LiveRecorder rec(folder, LiveRecorder::Limits{200, 1 << 30, 3600000, 3000});
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  QVERIFY(rec.start(TWO, 0, START));
  const QString path = rec.file_path();
  // Rows of 1 KiB, written every three rows: a write runs out of room part-way.
  const std::string note(1000, 'n');
  for (int i = 0; i < 200 && rec.recording(); ++i) rec.append(Json{{"RPM", i}, {"NOTE", note}}, i * 10, START);
  QTRY_VERIFY(!rec.recording());
  QTRY_COMPARE(stopped.count(), 1);
  QCOMPARE(stopped[0][0].value<Cause>(), Cause::WriteFailed);
  QCOMPARE(stopped[0][1].toString(), QString("Writing the file failed: No space left on device."));
  const int rows = check_recording(path, TWO);
  QVERIFY2(rows > 10, qPrintable(QString::number(rows)));
  QCOMPARE(long(rows), rec.rows_written());

  // With no room for even the header, nothing starts and nothing is left behind.
  fs.fill();
  QVERIFY(!rec.start(TWO, 0, START.addSecs(1)));
  QCOMPARE(stopped.count(), 2);
  QCOMPARE(stopped[1][0].value<Cause>(), Cause::StartFailed);
  QCOMPARE(stopped[1][2].toString(), QString());
  QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({QFileInfo(path).fileName()}));
}

void LiveRecorderTest::a_disk_too_far_behind_stops_the_recording() {
  TempDevice dev;
  // Rows handed over every 100 bytes, while at most 50 may wait for the disk: the
  // first hand-over is already too much.
  LiveRecorder rec(dev.paths().recordings_dir, LiveRecorder::Limits{200, 1 << 30, 3600000, 100, 50});
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  QVERIFY(rec.start(TWO, 0, START));
  for (int i = 0; i < 20 && rec.recording(); ++i) rec.append(Json{{"RPM", i}, {"NOTE", "x"}}, i, START);
  QVERIFY(!rec.recording());
  QTRY_COMPARE(stopped.count(), 1);
  QCOMPARE(stopped[0][1].toString(), QString("Writing the file failed: the storage does not keep up."));
  QCOMPARE(check_recording(stopped[0][2].toString(), TWO), 0);
}

void LiveRecorderTest::removal_stops_the_recording_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("folder removed") << "rm -r folder";
  QTest::newRow("file removed") << "rm file";
  QTest::newRow("folder renamed") << "mv folder";
}

void LiveRecorderTest::removal_stops_the_recording() {
  QFETCH(QString, what);
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  LiveRecorder rec(folder, LiveRecorder::Limits{200, 1 << 30, 50});
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  QVERIFY(rec.start(TWO, 0, START));
  rec.append(Json{{"RPM", 1}}, 10, START);
  QTRY_COMPARE(check_recording(rec.file_path(), TWO), 1);
  if (what == "rm -r folder")
    QVERIFY(QDir(folder).removeRecursively());
  else if (what == "rm file")
    QVERIFY(QFile::remove(rec.file_path()));
  else
    QVERIFY(QDir().rename(folder, folder + ".moved"));
  rec.append(Json{{"RPM", 2}}, 20, START);
  QTRY_VERIFY(!rec.recording());
  QTRY_COMPARE(stopped.count(), 1);
  QCOMPARE(stopped[0][0].value<Cause>(), Cause::Removed);
  QCOMPARE(stopped[0][1].toString(), QString("The file or its folder was removed."));
  if (what == "mv folder") QCOMPARE(check_recording(folder + ".moved/live-20261230-051244.csv", TWO), 1);
}

void LiveRecorderTest::oldest_recordings_go_beyond_the_file_count() {
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  QDir().mkpath(folder);
  // Eight recordings (two starts in one second among them) and files that are not
  // recordings, which neither count nor go.
  const QStringList old = {stamp_name(1), stamp_name(2, 2), stamp_name(2), stamp_name(2, 10),
                           stamp_name(3), stamp_name(4),    stamp_name(5), stamp_name(6)};
  for (const QString& n : old) write_file(folder + "/" + n, "time_s\r\n");
  const QStringList foreign = {"notes.txt", "live-old.csv", "live-20260101-100000.csv.bak"};
  for (const QString& n : foreign) write_file(folder + "/" + n, "x");
  QDir().mkpath(folder + "/live-20250101-000000.csv");  // a folder with a recording's name stays too

  LiveRecorder rec(folder, LiveRecorder::Limits{5, 1 << 30, 1000});
  QVERIFY(rec.start(TWO, 0, START));
  stop_and_wait(rec);
  QStringList left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  QStringList expected = foreign;
  // Oldest first by start time, then by the suffix a clash gave: 01, 02, 02-2, 02-10 go.
  expected << stamp_name(3) << stamp_name(4) << stamp_name(5) << stamp_name(6) << "live-20261230-051244.csv"
           << "live-20250101-000000.csv";
  expected.sort();
  QCOMPARE(left, expected);
}

void LiveRecorderTest::oldest_recordings_go_beyond_the_byte_limit() {
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  QDir().mkpath(folder);
  for (int m = 1; m <= 3; ++m) write_file(folder + "/" + stamp_name(m), QByteArray(3000, 'x'));
  const qint64 limit = 10000;
  LiveRecorder rec(folder, LiveRecorder::Limits{200, limit, 3600000, 1000});
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  QVERIFY(rec.start(TWO, 0, START));
  const QString path = rec.file_path();
  // Rows of about 110 bytes; the buffer is written every 1000 bytes.
  const std::string note(100, 'n');
  int appended = 0;
  for (; rec.recording() && appended < 1000; ++appended)
    rec.append(Json{{"RPM", appended}, {"NOTE", note}}, appended * 10, START);
  QTRY_VERIFY(!rec.recording());
  // As it grew the others went, oldest first; then it alone reached the limit.
  QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({QFileInfo(path).fileName()}));
  QTRY_COMPARE(stopped.count(), 1);
  QCOMPARE(stopped[0][0].value<Cause>(), Cause::SizeLimit);
  QCOMPARE(stopped[0][1].toString(), QString("The recordings reached their limit of 10000 bytes."));
  const qint64 size = QFileInfo(path).size();
  QVERIFY(size <= limit && size > limit - 200);
  QCOMPARE(long(check_recording(path, TWO)), rec.rows_written());

  // The next recording makes room for itself by removing the full one as it grows.
  QVERIFY(rec.start(TWO, 0, START.addSecs(60)));
  QVERIFY(QFile::exists(path));
  for (int i = 0; i < 20; ++i) rec.append(Json{{"RPM", i}, {"NOTE", note}}, i * 10, START);
  QTRY_VERIFY(!QFile::exists(path));
  QVERIFY(rec.recording());
  stop_and_wait(rec);
}

void LiveRecorderTest::retention_keeps_this_runs_and_foreign_files() {
  TempDevice dev;
  const QString folder = dev.paths().recordings_dir;
  QDir().mkpath(folder);
  // 197 recordings of an earlier run, made in the hour before START, and files
  // that look like recordings but are not this program's.
  QStringList earlier;
  for (int i = 0; i < 197; ++i) {
    earlier << "live-" + START.addSecs(-3000 + i * 10).toString("yyyyMMdd-HHmmss") + ".csv";
    write_file(folder + "/" + earlier.last(), "time_s\r\n");
  }
  write_file(dev.root() + "/kept.csv", "the link's target");
  QVERIFY(QFile::link(dev.root() + "/kept.csv", folder + "/live-20200101-000000.csv"));
  const QStringList foreign = {"live-20201340-000000.csv", "live-20200101-000000-1.csv", "live-customer.csv"};
  for (const QString& n : foreign) write_file(folder + "/" + n, "x");

  // Recorded at START, then with the clock set back an hour, twice: the two
  // later ones carry the oldest times of the folder.
  LiveRecorder rec(folder);
  QStringList ours;
  for (const QDateTime& at : {START, START.addSecs(-3600), START.addSecs(-3590), START.addSecs(-3580)}) {
    QVERIFY(rec.start(TWO, 0, at));
    ours << QFileInfo(rec.file_path()).fileName();
    stop_and_wait(rec);
  }
  QStringList expected = earlier.mid(1) + ours + foreign + QStringList{"live-20200101-000000.csv"};
  expected.sort();
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name), expected);
  QCOMPARE(read_file(dev.root() + "/kept.csv"), QByteArray("the link's target"));

  // Recordings dated ahead of the clock go before this run's.
  TempDevice ahead;
  const QString folder2 = ahead.paths().recordings_dir;
  QDir().mkpath(folder2);
  for (int i = 0; i < 199; ++i)
    write_file(folder2 + "/live-" +
                   QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i).toString("yyyyMMdd-HHmmss") + ".csv",
               "x");
  LiveRecorder rec2(folder2);
  QStringList ours2;
  for (int i = 0; i < 3; ++i) {
    QVERIFY(rec2.start(TWO, 0, START.addSecs(i)));
    ours2 << rec2.file_path();
    stop_and_wait(rec2);
  }
  QCOMPARE(QDir(folder2).entryList(QDir::Files).size(), 200);
  for (const QString& p : ours2) QVERIFY2(QFile::exists(p), qPrintable(p));
  QVERIFY(!QFile::exists(folder2 + "/live-20300101-000001.csv"));
  QVERIFY(QFile::exists(folder2 + "/live-20300101-000002.csv"));
}

void LiveRecorderTest::stopping_never_waits_for_the_disk() {
  // Syncs of recordings are held back until the test lets them go: a recorder
  // that waited for one on this thread would sit here until the shim gives up
  // after 30 s, which it counts.
  struct Release {
    ~Release() { diag_shim_release_syncs(); }
  } release;
  for (const QString how : {"Stop", "a refused batch"}) {
    TempDevice dev;
    // Rows handed over every 100 bytes or 50 ms; at most 300 bytes may wait.
    LiveRecorder rec(dev.paths().recordings_dir, LiveRecorder::Limits{200, 1 << 30, 50, 100, 300});
    QSignalSpy stopped(&rec, &LiveRecorder::stopped);
    diag_shim_hold_syncs("/recordings/live-");
    QVERIFY(rec.start(TWO, 0, START));
    rec.append(Json{{"RPM", 1}}, 10, START);
    QTRY_COMPARE(diag_shim_syncs_waiting(), 1);  // the writer is in its first sync
    int appended = 1;
    if (how == "Stop") {
      rec.append(Json{{"RPM", 2}}, 20, START);
      appended = 2;
      rec.stop();
    } else {
      while (rec.recording() && appended < 100) rec.append(Json{{"RPM", ++appended}, {"NOTE", "x"}}, appended, START);
    }
    QVERIFY2(!rec.recording(), qPrintable(how));
    QCOMPARE(diag_shim_syncs_waiting(), 1);
    QCOMPARE(stopped.count(), 0);  // the file is not closed yet
    diag_shim_release_syncs();
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(diag_shim_sync_timeouts(), 0);
    const int rows = check_recording(stopped[0][2].toString(), TWO);
    if (how == "Stop") {
      QCOMPARE(stopped[0][0].value<Cause>(), Cause::Requested);
      QCOMPARE(rows, appended);
    } else {
      QCOMPARE(stopped[0][1].toString(), QString("Writing the file failed: the storage does not keep up."));
      // What was handed over before the refusal is written; the refused rows are not.
      QVERIFY2(rows > 1 && rows < appended, qPrintable(QString::number(rows)));
      QCOMPARE(long(rows), rec.rows_written());
    }
  }
}

void LiveRecorderTest::unusable_folder_fails_to_start() {
  TempDevice dev;
  dev.write("recordings", "a file where the folder should be");
  LiveRecorder rec(dev.paths().recordings_dir);
  QSignalSpy stopped(&rec, &LiveRecorder::stopped);
  QSignalSpy changed(&rec, &LiveRecorder::recording_changed);
  LogCapture log;
  QVERIFY(!rec.start(TWO, 0, START));
  QVERIFY(!rec.recording());
  QCOMPARE(changed.count(), 0);
  QCOMPARE(stopped.count(), 1);
  QCOMPARE(stopped[0][1].toString(),
           QString("The recording could not start: cannot create the folder %1.").arg(dev.paths().recordings_dir));
  QVERIFY(log.any_contains("[LiveRecorder] The recording could not start"));
}

QTEST_GUILESS_MAIN(LiveRecorderTest)
#include "test_live_recorder.moc"
