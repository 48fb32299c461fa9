// The DTC history file: its lines byte for byte, the identity read from the device
// files, rotation by lines and by bytes, the line bound, reading newest first past
// damaged and partial lines, refused special files and a full disk; a file of
// gigabytes costs no more reading than the bounds; why the last line was not saved.
#include "records/dtc/dtc_history.h"
#include "settings/config_files.h"
#include "support/small_fs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace diag;
using namespace diag::test;

namespace {

// The 789 milliseconds are there on purpose: a history line keeps whole seconds, so an entry
// stamped T0 reads back as 05:12:44.000. Tests that compare a time read back must take the
// fraction off first.
const QDateTime T0(QDate(2026, 12, 30), QTime(5, 12, 44, 789), Qt::UTC);

// The VIN, ECU and engine type are fixed, so entries differ only in time, codes and event, and
// history_line() of an equal call gives the exact bytes expected in the file. Negative seconds
// give an entry older than T0.
DtcHistoryEntry entry_at(int seconds, const QStringList& stored = {"P0300"}, DtcEvent event = DtcEvent::Read) {
  return make_history_entry(event,
                            VehicleIdentity{QStringLiteral("VIN1"), QStringLiteral("EMS"), QStringLiteral("Jeep")},
                            stored, {}, {}, T0.addSecs(seconds));
}

// A file that cannot be opened gives an empty array, the same as an empty file. A comparison with
// expected bytes then fails, but a check for emptiness could not tell the two apart.
QByteArray file_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts line ends, not lines: a last line cut off before its newline is not included.
int line_count(const QString& path) { return static_cast<int>(file_bytes(path).count('\n')); }

// Creates the folder too, since a fresh device may have no history folder yet. QVERIFY returns
// only from this helper when it fails: the failure is recorded, but the calling test runs on.
void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Bytes this process has read through system calls so far.
qint64 bytes_read() {
  // The kernel's rchar counter grows with the bytes returned by read calls, also when they come
  // from the page cache, so repeated runs measure the same. Reading this file adds a little to the
  // count itself, which is one reason the limits in the tests leave some slack.
  QFile f(QStringLiteral("/proc/self/io"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // The prefix "rchar: " is 7 characters long, so mid(7) leaves just the number. A result of -1
  // means there is no counter, and callers must check for it before taking differences.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("rchar: ")) return line.mid(7).toLongLong();
  return -1;
}

// The first stored code serves as an entry's name in the tests, so order and selection can be
// compared as one short list. An entry without stored codes gives an empty string instead of
// failing.
QStringList first_codes(const std::vector<HistoryItem>& items) {
  QStringList out;
  for (const auto& item : items) out << item.entry().stored.value(0);
  return out;
}

}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The names and types in QFETCH must
// match the columns added there. The class has no fields: each test builds its own folder or small
// file system and its own DtcHistory, so the tests do not depend on their order.
class TestDtcHistory : public QObject {
  Q_OBJECT

 private slots:
  void lines_data();
  void lines();
  void record_stamps_the_time_and_announces_the_line();
  void the_history_is_readable_to_its_owner_and_group_only();
  void reading_gives_newest_first_within_its_bound();
  void rotation_at_the_line_count_replaces_the_older_file();
  void rotation_past_the_byte_bound();
  void a_huge_report_is_cut_to_the_line_bound();
  void damaged_lines_are_skipped_data();
  void damaged_lines_are_skipped();
  void an_append_after_a_partial_line_starts_a_line_of_its_own();
  void special_files_are_refused_data();
  void special_files_are_refused();
  void a_full_disk_fails_without_harming_earlier_lines();
  void a_huge_sparse_file_is_rotated_from_its_size_data();
  void a_huge_sparse_file_is_rotated_from_its_size();
  void the_reason_of_the_last_failed_append_is_kept_data();
  void the_reason_of_the_last_failed_append_is_kept();
  void first_read_after_a_clearing_data();
  void first_read_after_a_clearing();
};

void TestDtcHistory::lines_data() {
  // 0 stands for a read and 1 for a clear; lines() turns the number into a DtcEvent.
  QTest::addColumn<int>("event");
  QTest::addColumn<QByteArray>("ecu_info");  // empty: no file
  QTest::addColumn<QByteArray>("config");
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("pending");
  QTest::addColumn<QStringList>("permanent");
  QTest::addColumn<QByteArray>("line");

  // CVN here and BR in the config are members that must not show up in the line: only VID, ECUNM
  // and Engine_type are carried over.
  const QByteArray ecu = R"({"ECU_INFO": {"CVN": "1", "VID": "MA3FXEB1S00123456", "ECUNM": "EMS"}})";
  const QByteArray config = R"({"can_port": {"BR": 500000, "Engine_type": "Maruti"}})";
  QTest::newRow("a read with every kind of code")
      << 0 << ecu << config << QStringList{"P0300", "P0301"} << QStringList{"P0420"} << QStringList{"U0100"}
      << QByteArray(
             R"({"time": "2026-12-30T05:12:44Z", "event": "read", "vin": "MA3FXEB1S00123456", "ecu": "EMS", )"
             R"("engine_type": "Maruti", "stored": ["P0300", "P0301"], "pending": ["P0420"], "permanent": ["U0100"]})");
  QTest::newRow("a clear with the codes shown")
      << 1 << ecu << config << QStringList{"P0300"} << QStringList{} << QStringList{}
      << QByteArray(R"({"time": "2026-12-30T05:12:44Z", "event": "clear", "vin": "MA3FXEB1S00123456", "ecu": "EMS", )"
                    R"("engine_type": "Maruti", "stored": ["P0300"], "pending": [], "permanent": []})");
  QTest::newRow("no device files give nulls")
      << 0 << QByteArray() << QByteArray() << QStringList{} << QStringList{} << QStringList{}
      << QByteArray(R"({"time": "2026-12-30T05:12:44Z", "event": "read", "vin": null, "ecu": null, )"
                    R"("engine_type": null, "stored": [], "pending": [], "permanent": []})");
  // Three ways to have no text: VID is null, ECUNM is a list and Engine_type is absent. The list
  // must not be unpacked to "x"; it counts as unknown, like the other two.
  QTest::newRow("absent, null and list members give nulls")
      << 0 << QByteArray(R"({"ECU_INFO": {"VID": null, "ECUNM": ["x"]}})") << QByteArray(R"({"can_port": {}})")
      << QStringList{} << QStringList{} << QStringList{}
      << QByteArray(R"({"time": "2026-12-30T05:12:44Z", "event": "read", "vin": null, "ecu": null, )"
                    R"("engine_type": null, "stored": [], "pending": [], "permanent": []})");
  // One file breaks off after its first key and the other is valid JSON with a list at the top.
  // Neither may stop the line from being written: the event matters even when the vehicle is
  // unknown.
  QTest::newRow("damaged files give nulls")
      << 0 << QByteArray("{\"ECU_INFO\": ") << QByteArray("[1, 2]") << QStringList{} << QStringList{} << QStringList{}
      << QByteArray(R"({"time": "2026-12-30T05:12:44Z", "event": "read", "vin": null, "ecu": null, )"
                    R"("engine_type": null, "stored": [], "pending": [], "permanent": []})");
  QTest::newRow("a numeric VID is its text, other characters are escaped")
      << 0 << QByteArray(R"({"ECU_INFO": {"VID": 12345, "ECUNM": "Motor–ECU \"é\""}})")
      << QByteArray(R"({"can_port": {"Engine_type": "Jeep"}})") << QStringList{"P0300"} << QStringList{}
      << QStringList{}
      << QByteArray(
             R"({"time": "2026-12-30T05:12:44Z", "event": "read", "vin": "12345", "ecu": "Motor\u2013ECU \"\u00e9\"", )"
             R"("engine_type": "Jeep", "stored": ["P0300"], "pending": [], "permanent": []})");
}

void TestDtcHistory::lines() {
  QFETCH(int, event);
  QFETCH(QByteArray, ecu_info);
  QFETCH(QByteArray, config);
  QFETCH(QStringList, stored);
  QFETCH(QStringList, pending);
  QFETCH(QStringList, permanent);
  QFETCH(QByteArray, line);

  TempDevice dev;
  // An empty column leaves the file out altogether, which is a different case from a file with
  // damaged content.
  if (!ecu_info.isEmpty()) dev.write("configs/ecu_info.json", ecu_info);
  if (!config.isEmpty()) dev.write("configs/config.json", config);
  const DevicePaths paths = dev.paths();
  DtcHistory history(paths);
  const VehicleIdentity who = read_vehicle_identity(paths.ecu_info_json, paths.config_json);
  // The entry is built here with T0 rather than through record(), which stamps the current time
  // and would make a comparison byte for byte impossible.
  QVERIFY(history.append(
      make_history_entry(event ? DtcEvent::Clear : DtcEvent::Read, who, stored, pending, permanent, T0)));
  QCOMPARE(file_bytes(history.current_path()), line + "\n");

  // And it reads back as it was written.
  const auto items = history.read();
  QCOMPARE(items.size(), size_t(1));
  const DtcHistoryEntry back = items[0].entry();
  // Not T0 itself: its 789 milliseconds were dropped when the line was written.
  QCOMPARE(back.time, QDateTime(QDate(2026, 12, 30), QTime(5, 12, 44), Qt::UTC));
  QCOMPARE(back.stored, stored);
  QCOMPARE(back.pending, pending);
  QCOMPARE(back.permanent, permanent);
  QCOMPARE(back.vin, who.vin);
}

void TestDtcHistory::record_stamps_the_time_and_announces_the_line() {
  TempDevice dev;
  dev.write("configs/ecu_info.json", R"({"ECU_INFO": {"VID": "V1", "ECUNM": "E1"}})");
  DtcHistory history(dev.paths());
  QSignalSpy spy(&history, &DtcHistory::recorded);
  // The stamp has whole seconds and can lie before the moment of the call: recorded at
  // 10:00:00.900 it reads 10:00:00. Without the second taken off here, the lower check below would
  // fail on most runs.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  QVERIFY(history.record(DtcEvent::Clear, {"P0300"}, {"P0420"}, {}));
  const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

  const QByteArray file = file_bytes(history.current_path());
  QCOMPARE(spy.size(), 1);
  // The signal carries the line without its newline, otherwise exactly the bytes in the file, so a
  // receiver can pass it on without building it again.
  QCOMPARE(spy[0][0].toByteArray() + "\n", file);
  const auto entry = parse_history_line(file.chopped(1));
  QVERIFY(entry);
  QVERIFY(entry->time >= before && entry->time <= after);
  QCOMPARE(entry->event, DtcEvent::Clear);
  QCOMPARE(entry->vin, std::optional<QString>("V1"));
  QCOMPARE(entry->ecu, std::optional<QString>("E1"));
  // No config file was written to this device, so the engine type is unknown while the VIN and ECU
  // come from the other file.
  QCOMPARE(entry->engine_type, std::nullopt);
  QCOMPARE(entry->pending, QStringList{"P0420"});
}

void TestDtcHistory::the_history_is_readable_to_its_owner_and_group_only() {
  // Its lines hold VINs: not for other users, whatever the umask.
  const mode_t umask_before = ::umask(0);
  TempDevice dev;
  DtcHistory history(dev.paths());
  const bool recorded = history.record(DtcEvent::Clear, {"P0300"}, {}, {});
  ::umask(umask_before);
  QVERIFY(recorded);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(history.current_path()).constData(), &st), 0);
  // The mask 07777 takes in the set-user, set-group and sticky bits as well, so none of these may
  // be set either.
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestDtcHistory::reading_gives_newest_first_within_its_bound() {
  TempDevice dev;
  DtcHistory::Limits limits;
  limits.max_read_items = 3;
  DtcHistory history(dev.paths(), limits);
  QVERIFY(history.read().empty());  // no file yet
  for (int i = 1; i <= 5; ++i) QVERIFY(history.append(entry_at(i, {QStringLiteral("P000%1").arg(i)})));
  const auto items = history.read();
  QCOMPARE(first_codes(items), (QStringList{"P0005", "P0004", "P0003"}));
  // Entry 5 was stamped 05:12:49.789 and comes back as 05:12:49.000, hence the 789 milliseconds
  // taken off.
  QCOMPARE(items[0].time, T0.addSecs(5).addMSecs(-789));
  QCOMPARE(items[0].vin, std::optional<QString>("VIN1"));
  QCOMPARE(items[0].code_count, 1);
}

void TestDtcHistory::rotation_at_the_line_count_replaces_the_older_file() {
  // A history already on disk: the new store counts its lines once.
  TempDevice dev;
  // The store is built before the file is filled, so the lines written below can only be counted
  // when an append needs the number. Counting in the constructor would find 0 and rotate far too
  // late.
  DtcHistory history(dev.paths());
  QByteArray current;
  for (int i = 0; i < 4999; ++i) current += history_line(entry_at(i, {"P0100"})) + "\n";
  write_file(history.current_path(), current);
  // A line already in the older file, with a code of its own, so that the checks can tell
  // replacing that file from adding to it.
  write_file(history.rotated_path(), history_line(entry_at(-1, {"P9999"})) + "\n");

  // A file may hold exactly 5000 lines: 4999 + 1 reaches the bound without passing it, so nothing
  // moves yet and the older file still has its single line.
  QVERIFY(history.append(entry_at(5000, {"P0200"})));  // the 5000th line
  QCOMPARE(line_count(history.current_path()), 5000);
  QCOMPARE(line_count(history.rotated_path()), 1);

  QVERIFY(history.append(entry_at(5001, {"P0300"})));  // rotates first
  QCOMPARE(line_count(history.rotated_path()), 5000);
  QCOMPARE(file_bytes(history.current_path()), history_line(entry_at(5001, {"P0300"})) + "\n");

  const auto items = history.read();
  // One line in the current file and 5000 in the older one. Reading goes through the current file
  // first and then carries on into the older one, each from its end.
  QCOMPARE(items.size(), size_t(5001));
  QCOMPARE(first_codes({items[0], items[1], items[2]}), (QStringList{"P0300", "P0200", "P0100"}));
  QCOMPARE(items.back().entry().stored, QStringList{"P0100"});  // the older file's P9999 is gone
}

void TestDtcHistory::rotation_past_the_byte_bound() {
  TempDevice dev;
  DtcHistory::Limits limits;
  limits.max_file_bytes = 1000;
  DtcHistory history(dev.paths(), limits);
  // The newline counts towards the bound. A line here is 155 bytes with it, so 6 lines (930 bytes)
  // fit in 1000 and a seventh (1085) does not. The codes below have four padded digits to keep the
  // lines equally long.
  const qint64 line = history_line(entry_at(0)).size() + 1;
  const int per_file = static_cast<int>(1000 / line);
  QVERIFY(per_file >= 2);
  // With 6 lines per file this makes 13 appends: the 7th moves the first six to the older file,
  // and the 13th moves the next six there, replacing the first. One line is left in the current
  // file, and 7 can be read in total.
  for (int i = 0; i < per_file * 2 + 1; ++i)
    QVERIFY(history.append(entry_at(i, {QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'))})));
  QVERIFY(QFileInfo(history.current_path()).size() <= 1000);
  QVERIFY(QFileInfo(history.rotated_path()).size() <= 1000);
  QCOMPARE(line_count(history.current_path()), 1);
  QCOMPARE(line_count(history.rotated_path()), per_file);
  QCOMPARE(history.read().size(), size_t(per_file + 1));
}

void TestDtcHistory::a_huge_report_is_cut_to_the_line_bound() {
  TempDevice dev;
  LogCapture log;
  DtcHistory history(dev.paths());
  QStringList stored, permanent;
  for (int i = 0; i < 20000; ++i) stored << QStringLiteral("P%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
  for (int i = 0; i < 20000; ++i) permanent << QStringLiteral("U%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
  // A single overlong text is shortened to 64 characters rather than left out, so it still counts
  // as a code in the checks below.
  stored[0] = QString(1000, QLatin1Char('X'));  // no code text is that long

  // 20000 codes fit a line whole.
  QVERIFY(history.append(make_history_entry(DtcEvent::Read, {}, stored, {}, {}, T0)));
  QCOMPARE(history.read()[0].code_count, 20000);
  QVERIFY(log.lines().filter("left out").isEmpty());

  // 40000 do not: the last ones are left out, and the log says how many.
  QVERIFY(history.append(make_history_entry(DtcEvent::Read, {}, stored, {}, permanent, T0)));
  const QByteArray file = file_bytes(history.current_path());
  const QByteArray second = file.mid(file.indexOf('\n') + 1).chopped(1);
  QVERIFY(second.size() <= history.limits().max_line_bytes);
  // The shortened line must still be valid: cutting the text at the byte bound would break the
  // JSON and lose the whole entry, so whole codes are left out instead.
  const auto entry = parse_history_line(second);
  QVERIFY(entry);
  QCOMPARE(entry->stored.size(), 20000);
  QCOMPARE(entry->stored[0], QString(64, QLatin1Char('X')));
  QVERIFY(entry->permanent.size() > 0 && entry->permanent.size() < 20000);
  // The codes kept are an unbroken run from the start, in their old order.
  QCOMPARE(entry->permanent, permanent.mid(0, entry->permanent.size()));
  QVERIFY(log.contains(
      QStringLiteral("[DtcHistory] ⚠️ %1 of 40000 codes left out of a read line (longer than 262144 bytes)")
          .arg(20000 - entry->permanent.size())));
}

void TestDtcHistory::damaged_lines_are_skipped_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("codes");
  // %1 is the path of the file; an empty text means that nothing at all may be logged.
  QTest::addColumn<QString>("log");

  const QByteArray a = history_line(entry_at(0, {"P0001"}));
  const QByteArray b = history_line(entry_at(1, {"P0002"}));  // stamped 05:12:45
  QTest::newRow("text that is not JSON") << a + "\nnot json\n" + b + "\n"
                                         << QStringList{"P0002", "P0001"}
                                         << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: not a JSON object";
  // Each bad line is made from a good one by changing one detail. The copy is needed because
  // QByteArray::replace() changes the array it is called on. The pattern must match the exact
  // spacing of history_line(): without a match the line would stay good and the row would fail.
  QTest::newRow("an unknown event") << a + "\n" + QByteArray(b).replace("\"read\"", "\"erase\"") + "\n"
                                    << QStringList{"P0001"}
                                    << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: bad event";
  QTest::newRow("a code that is not a text")
      << QByteArray(a).replace("[\"P0001\"]", "[7]") + "\n" + b + "\n"
      << QStringList{"P0002"} << "[DtcHistory] ⚠️ Skipped damaged line 1 of %1: bad code list";
  QTest::newRow("a time that is no time")
      << a + "\n" + QByteArray(b).replace("05:12:45Z", "25:12:45Z") + "\n"
      << QStringList{"P0001"} << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: bad time";
  // The last line has no newline, and the log calls it partial instead of damaged: this is what an
  // interrupted write leaves behind.
  QTest::newRow("a truncated last line") << a + "\n" + b.left(b.size() / 2) << QStringList{"P0001"}
                                         << "[DtcHistory] ⚠️ Skipped partial line 2 of %1: not a JSON object";
  // A member may be null but not absent: an unknown ECU is written as null, so a line without the
  // member was not written whole.
  QTest::newRow("a missing member") << QByteArray(a).replace("\"ecu\": \"EMS\", ", "") + "\n" + b + "\n"
                                    << QStringList{"P0002"}
                                    << "[DtcHistory] ⚠️ Skipped damaged line 1 of %1: bad vin, ecu or engine_type";
  QTest::newRow("a list where a text belongs")
      << a + "\n" + QByteArray(b).replace("\"VIN1\"", "[\"VIN1\"]") + "\n"
      << QStringList{"P0001"} << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: bad vin, ecu or engine_type";
  QTest::newRow("an object among the codes")
      << a + "\n" + QByteArray(b).replace("[\"P0002\"]", "[{\"c\": 1}]") + "\n"
      << QStringList{"P0001"} << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: bad code list";
  QTest::newRow("a list at the top") << QByteArray("[1, 2]\n") + b + "\n"
                                     << QStringList{"P0002"}
                                     << "[DtcHistory] ⚠️ Skipped damaged line 1 of %1: not a JSON object";
  // The line holds a single closing brace, so the replacement adds one extra member at its end.
  // The 200 nested lists are valid JSON, yet the line is refused for its depth alone.
  QTest::newRow("nesting deeper than anyone writes")
      << a + "\n" + QByteArray(b).replace("}", ", \"x\": " + QByteArray(200, '[') + QByteArray(200, ']') + "}") + "\n"
      << QStringList{"P0001"} << "[DtcHistory] ⚠️ Skipped damaged line 2 of %1: nested too deeply";
  // The inner "stored" and "time" must not be taken for the line's own: only members at the top
  // level count. Lines with additional members thus stay readable, without a word in the log.
  QTest::newRow("members nobody reads are stepped over")
      << a + "\n" + QByteArray(b).replace("}", ", \"x\": {\"stored\": [1, {\"time\": null}]}, \"y\": 2}") + "\n"
      << QStringList{"P0002", "P0001"} << "";
}

void TestDtcHistory::damaged_lines_are_skipped() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, codes);
  QFETCH(QString, log);
  TempDevice dev;
  DtcHistory history(dev.paths());
  write_file(history.current_path(), file);
  LogCapture capture;
  QCOMPARE(first_codes(history.read()), codes);
  if (log.isEmpty())
    QVERIFY(capture.lines().isEmpty());
  else
    QVERIFY2(capture.contains(log.arg(history.current_path())), qPrintable(capture.lines().join('\n')));
}

void TestDtcHistory::an_append_after_a_partial_line_starts_a_line_of_its_own() {
  TempDevice dev;
  DtcHistory history(dev.paths());
  const QByteArray a = history_line(entry_at(0, {"P0001"}));
  const QByteArray cut = history_line(entry_at(1, {"P0002"})).left(40);
  write_file(history.current_path(), a + "\n" + cut);  // a crash in the middle of a line
  // The append has to look at the last byte of the file. Without a newline first, the new entry
  // would be glued to the 40 bytes of the broken one, and both would be skipped when read.
  QVERIFY(history.append(entry_at(2, {"P0003"})));
  QCOMPARE(file_bytes(history.current_path()), a + "\n" + cut + "\n" + history_line(entry_at(2, {"P0003"})) + "\n");
  QCOMPARE(first_codes(history.read()), (QStringList{"P0003", "P0001"}));
}

void TestDtcHistory::special_files_are_refused_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("a FIFO") << "fifo";
  QTest::newRow("a symbolic link") << "link";
}

void TestDtcHistory::special_files_are_refused() {
  QFETCH(QString, kind);
  TempDevice dev;
  DtcHistory history(dev.paths());
  QDir().mkpath(dev.paths().history_dir);
  const QByteArray path = QFile::encodeName(history.current_path());
  const QString target = dev.root() + "/elsewhere.jsonl";
  // The link points at a file with a good line, so following it would show: as an item in the
  // reading, or as a second line in the target after the append.
  write_file(target, history_line(entry_at(0)) + "\n");
  // Opening a FIFO for reading normally waits until somebody opens it for writing, so a store that
  // opened it like a plain file would hang here.
  if (kind == "fifo")
    QCOMPARE(::mkfifo(path.constData(), 0644), 0);
  else
    QVERIFY(QFile::link(target, history.current_path()));

  LogCapture log;
  QVERIFY(history.read().empty());  // returns at once, nothing read through the link
  QVERIFY(log.any_contains("[DtcHistory] ❌ Cannot read " + history.current_path()));
  QString error;
  QVERIFY(!history.append(entry_at(1), &error));
  QVERIFY(!error.isEmpty());
  QCOMPARE(file_bytes(target), history_line(entry_at(0)) + "\n");
}

void TestDtcHistory::a_full_disk_fails_without_harming_earlier_lines() {
  SmallFilesystem fs(64);
  if (!fs.mounted()) QSKIP("mounting a small tmpfs needs root");
  DevicePaths paths = DevicePaths::under(fs.path());
  DtcHistory history(paths);
  QVERIFY(history.append(entry_at(0, {"P0001"})));
  // Two good lines first, so there is something a failed append could damage.
  QVERIFY(history.append(entry_at(1, {"P0002"})));
  const QByteArray before = file_bytes(history.current_path());
  fs.fill();

  // Larger than the room left in the file's last page, so the write really fails.
  QStringList many;
  // 2000 codes at 9 bytes each make a line of about 18,000 bytes, well over a usual page of 4096.
  for (int i = 0; i < 2000; ++i) many << QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
  QSignalSpy spy(&history, &DtcHistory::recorded);
  QString error;
  QVERIFY(!history.append(entry_at(2, many), &error));
  QVERIFY2(error.contains("No space left"), qPrintable(error));
  QCOMPARE(spy.size(), 1);  // still handed on
  // Not even the beginning of the failed line may stay behind, or the next append would have to
  // follow a fragment.
  QCOMPARE(file_bytes(history.current_path()), before);

  // With room again, the next line follows the earlier ones cleanly.
  QVERIFY(QFile::remove(fs.path() + "/filler"));
  QVERIFY(history.append(entry_at(3, {"P0004"})));
  QCOMPARE(first_codes(history.read()), (QStringList{"P0004", "P0002", "P0001"}));
}

void TestDtcHistory::first_read_after_a_clearing_data() {
  // The history in file order, one entry per word: "C" the clearing asked about,
  // "R" a read of its VIN, "O" a read of another VIN, "c" another clearing of its
  // VIN; a number after the letter is its time in minutes (default: its place).
  // The answer is the place of the read found, -1 for none.
  QTest::addColumn<QString>("history");
  QTest::addColumn<QString>("vin");  // the clearing's, "(none)" for an unknown VIN
  QTest::addColumn<int>("found");
  // Places count from 0, so in "R C R R" the clearing is 1 and the first read after it is 2. The
  // read at 0 came before the clearing and does not count.
  QTest::newRow("the first of the reads after it") << "R C R R"
                                                   << "V1" << 2;
  QTest::newRow("not read again") << "R R C"
                                  << "V1" << -1;
  QTest::newRow("only another vehicle read after it") << "R C O O"
                                                      << "V1" << -1;
  QTest::newRow("another vehicle in between") << "C O R"
                                              << "V1" << 2;
  QTest::newRow("a read after a later clearing still counts") << "C c R"
                                                              << "V1" << 2;
  // The place in the file decides here, not the clock: the read is stamped minute 5, before the
  // clearing at 20, but it was appended later and is the answer.
  QTest::newRow("the clock set back before the read") << "R10 C20 R5"
                                                      << "V1" << 2;
  QTest::newRow("an unknown VIN matches an unknown VIN") << "C R"
                                                         << "(none)" << 1;
  // Without a "C" the clearing is not in the file, so only times are left to compare. It is
  // stamped minute 20: the read at minute 30 is the first later one, while in the next row minutes
  // 1 and 2 are both too early.
  QTest::newRow("the clearing rotated away: a later read") << "R30 R40"
                                                           << "V1" << 0;
  QTest::newRow("the clearing rotated away: only earlier reads") << "R1 R2"
                                                                 << "V1" << -1;
}

void TestDtcHistory::first_read_after_a_clearing() {
  QFETCH(QString, history);
  QFETCH(QString, vin);
  QFETCH(int, found);
  const std::optional<QString> own = vin == "(none)" ? std::nullopt : std::optional<QString>(vin);
  TempDevice dev;
  DtcHistory h(dev.paths());
  // Rotated away: not in the file, stamped at minute 20.
  DtcHistoryEntry clearing =
      make_history_entry(DtcEvent::Clear, VehicleIdentity{own, {}, {}}, {"P0300"}, {}, {}, T0.addSecs(20 * 60));
  const QStringList words = history.split(' ');
  for (int i = 0; i < words.size(); ++i) {
    const QChar kind = words[i][0];
    bool has_minutes = false;
    // "R10" gives 10. A bare "R" leaves an empty text, toInt() reports failure, and the place in
    // the list is used as the minute.
    const int minutes = words[i].mid(1).toInt(&has_minutes);
    // Except for "C", each entry gets the code P1000 plus its place, so the code of the answer
    // tells which entry was found: P1002 is the third word.
    const DtcHistoryEntry e =
        make_history_entry(kind == 'C' || kind == 'c' ? DtcEvent::Clear : DtcEvent::Read,
                           VehicleIdentity{kind == 'O' ? std::optional<QString>("V2") : own, {}, {}},
                           {kind == 'C' ? QStringLiteral("P0300") : QStringLiteral("P%1").arg(1000 + i)}, {}, {},
                           T0.addSecs((has_minutes ? minutes : i) * 60));
    if (kind == 'C') clearing = e;
    QVERIFY(h.append(e));
  }
  const std::optional<DtcHistoryEntry> after = h.first_read_after(clearing);
  if (found < 0) {
    // The message may be put together even when the check passes, so the optional is looked into
    // only when it holds an entry.
    QVERIFY2(!after, after ? qPrintable(after->stored.join(' ')) : "");
    return;
  }
  QVERIFY(after);
  QCOMPARE(after->event, DtcEvent::Read);
  QCOMPARE(after->stored, QStringList{QStringLiteral("P%1").arg(1000 + found)});
}

void TestDtcHistory::a_huge_sparse_file_is_rotated_from_its_size_data() {
  QTest::addColumn<qint64>("size");
  // The shift is done in 64 bits because 2 << 30 is 2147483648, one more than a signed 32-bit
  // number can hold. A size kept in an int would already go wrong at this row.
  QTest::newRow("2 GB") << (qint64(2) << 30);
  QTest::newRow("16 GB") << (qint64(16) << 30);
}

// Holes up to a whole line at its end: counting its lines would read gigabytes.
void TestDtcHistory::a_huge_sparse_file_is_rotated_from_its_size() {
  QFETCH(qint64, size);
  TempDevice dev;
  DtcHistory history(dev.paths());
  QDir().mkpath(dev.paths().history_dir);
  // The leading newline ends the hole, which reads as one long run of zero bytes; without it the
  // entry would be the tail of that run and could not be parsed.
  const QByteArray last = "\n" + history_line(entry_at(0, {"P0001"})) + "\n";
  {
    // The inner block closes the file, so its buffered bytes are on disk before the store looks at
    // it. resize() only sets the length, which is why 16 GB take next to no space or time.
    QFile f(history.current_path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size - last.size()));
    QVERIFY(f.seek(size - last.size()));
    QCOMPARE(f.write(last), last.size());
  }
  const qint64 before = bytes_read();
  QVERIFY(before >= 0);
  QVERIFY(history.append(entry_at(1, {"P0002"})));
  const qint64 appended = bytes_read();
  // The size alone is enough to see that the file is past its bound, so the append may read a
  // little, such as the end of the file, but must not count lines.
  QVERIFY2(appended - before < 64 * 1024, qPrintable(QString::number(appended - before)));
  QCOMPARE(QFileInfo(history.rotated_path()).size(), size);
  QCOMPARE(file_bytes(history.current_path()), history_line(entry_at(1, {"P0002"})) + "\n");

  // Reading takes the tail of each file: the huge one's last line is still listed.
  QCOMPARE(first_codes(history.read()), (QStringList{"P0002", "P0001"}));
  // The limit allows twice the file bound for each of the two files. The count starts right after
  // the append, so it also includes the check of the current file above, which the 64 KB cover.
  QVERIFY(bytes_read() - appended <= 2 * 2 * history.limits().max_file_bytes + 64 * 1024);
  // The reusable reading, with its own bounds.
  QCOMPARE(first_codes(read_history(dev.paths().history_dir, 4096, 1)), QStringList{"P0002"});
  QCOMPARE(read_history(dev.paths().history_dir, 4096).size(), size_t(2));
}

void TestDtcHistory::the_reason_of_the_last_failed_append_is_kept_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("reason");  // %1 the history folder
  QTest::newRow("a FIFO") << "fifo"
                          << "%1/dtc-history.jsonl is not a regular file";
  QTest::newRow("a symbolic link") << "link"
                                   << "%1/dtc-history.jsonl is a symbolic link";
  QTest::newRow("a folder that is a file") << "file"
                                           << "%1 is not a folder";
  QTest::newRow("a read-only folder") << "read-only"
                                      << "cannot open %1/dtc-history.jsonl: Read-only file system";
}

// Empty before the first append, the reason after each failure (announced once
// while it stays the same), empty again after an append that works.
void TestDtcHistory::the_reason_of_the_last_failed_append_is_kept() {
  QFETCH(QString, fault);
  QFETCH(QString, reason);
  TempDevice dev;
  SmallFilesystem fs(256);
  const bool read_only = fault == "read-only";
  if (read_only && !fs.mounted()) QSKIP("mounting a small tmpfs needs root");
  // A read-only state needs a file system of its own, since it would otherwise hit the whole
  // temporary folder. The other rows work in the plain device folder and need no root rights.
  const DevicePaths paths = DevicePaths::under(read_only ? fs.path() : dev.root());
  DtcHistory history(paths);
  QSignalSpy spy(&history, &DtcHistory::unsaved_changed);
  QVERIFY(history.unsaved_reason().isEmpty());
  const QString dir = paths.history_dir;
  const QString file = history.current_path();
  // The folder has to exist before the file system turns read-only, or the failure would be about
  // creating the folder and not about opening the file.
  if (fault != "file") QVERIFY(QDir().mkpath(dir));
  if (fault == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
  // Nothing exists at the target in this test, so the reason must come from the link itself and
  // not from what it leads to.
  if (fault == "link") QVERIFY(QFile::link(dev.root() + "/elsewhere.jsonl", file));
  if (fault == "file") write_file(dir, "not a folder");
  if (read_only) QVERIFY(fs.set_read_only(true));

  // Two failures with the same reason: the signal is sent for the first and not repeated for the
  // second, so a receiver is told about changes and not about each append.
  QVERIFY(!history.append(entry_at(0)));
  QVERIFY(!history.append(entry_at(1)));
  QCOMPARE(history.unsaved_reason(), reason.arg(dir));
  QCOMPARE(spy.size(), 1);
  QCOMPARE(spy[0][0].toString(), reason.arg(dir));

  if (read_only)
    QVERIFY(fs.set_read_only(false));
  else
    QVERIFY(QFile::remove(fault == "file" ? dir : file));
  QVERIFY(history.append(entry_at(2)));
  QVERIFY(history.unsaved_reason().isEmpty());
  // The second signal carries an empty text, which tells a receiver to take its warning down.
  QCOMPARE(spy.size(), 2);
  QCOMPARE(spy[1][0].toString(), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in a
// source file, so the moc output for its Q_OBJECT has to be included after it.
QTEST_GUILESS_MAIN(TestDtcHistory)
#include "test_dtc_history.moc"
