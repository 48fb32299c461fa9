// Reading the device's JSON files with their defaults, and replacing config.json
// without ever losing it.
#include "settings/config_files.h"
#include "support/small_fs.h"
#include "support/test_support.h"
#include "support/unusual_files.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using diag::Json;
using diag::test::SpecialFile;
using diag::test::TempDevice;

// Runs the JSON file readers and the replacing writer of the diag settings code against real
// files, and checks what they leave behind as well as what they return. A typical slot lays out
// files under a fresh TempDevice, makes one call, then compares the result, the error text, the
// bytes on disk and often the directory listing. A slot whose name ends in _data only fills a
// table; Qt Test then runs its namesake once per row, so column names and types must match the
// QFETCH lines there. The class has no fields, so no slot depends on another having run first. The
// full-disk and ownership slots need root and skip themselves without it.
class ConfigFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void read_modify_write_keeps_order_and_unknown_members();
  void modify_refuses_what_it_cannot_read_data();
  void modify_refuses_what_it_cannot_read();
  void failed_write_on_a_full_disk_leaves_the_old_file();
  void failed_write_into_a_missing_directory_reports_it();
  void replace_keeps_permissions_and_leaves_no_temporary_files();
  void leftovers_of_a_killed_writer_are_cleared_by_the_next_write();
  void readers_and_defaults_data();
  void readers_and_defaults();
  void live_pids_keep_file_order();
  void software_version_and_login_fall_backs();
  void special_files_are_refused_data();
  // Rows: each of the four files as a FIFO, a link to /dev/zero, oversized.
  void special_files_are_refused();
  void reading_stops_at_the_bound_data();
  void reading_stops_at_the_bound();
  void replace_through_links_data();
  void replace_through_links();
  void replace_keeps_owner_and_group();
};

void ConfigFilesTest::read_modify_write_keeps_order_and_unknown_members() {
  TempDevice dev;
  dev.write("configs/config.json",
            R"({"zeta": {"keep": [1, 2.50, "x"]}, "can_port": {"BR": 500000, "padding": 0}, "alpha": "Ä"})");
  QString error;
  // The 2 is the indent per nesting level, visible in the expected text below. The callback edits
  // the parsed object in place, and the whole object is then written back, including members it
  // never touched.
  const bool ok = diag::modify_json_file(
      dev.paths().config_json, 2,
      [](Json& c) {
        c["can_port"]["BR"] = 250000;         // replaced: keeps its place
        c["can_port"]["Can_Type"] = "CANFD";  // added: goes last
        // A new top-level key goes behind "alpha", just as Can_Type goes behind "padding" inside
        // its own object.
        c["home_page"] = Json{{"sensor_count", 0}};
        return true;
      },
      &error);
  QVERIFY2(ok, qPrintable(error));
  // Compared byte for byte, so the layout counts too: the text ends at the closing brace with no
  // newline after it.
  QCOMPARE(dev.read("configs/config.json"), QByteArray("{\n"
                                                       "  \"zeta\": {\n"
                                                       "    \"keep\": [\n"
                                                       "      1,\n"
                                                       "      2.5,\n"
                                                       "      \"x\"\n"
                                                       "    ]\n"
                                                       "  },\n"
                                                       "  \"can_port\": {\n"
                                                       "    \"BR\": 250000,\n"
                                                       "    \"padding\": 0,\n"
                                                       "    \"Can_Type\": \"CANFD\"\n"
                                                       "  },\n"
                                                       "  \"alpha\": \"\\u00c4\",\n"
                                                       "  \"home_page\": {\n"
                                                       "    \"sensor_count\": 0\n"
                                                       "  }\n"
                                                       "}"));
}

void ConfigFilesTest::modify_refuses_what_it_cannot_read_data() {
  QTest::addColumn<QByteArray>("content");  // "<missing>" for no file
  QTest::newRow("missing") << QByteArray("<missing>");
  // A file that exists with zero bytes, which is why having no file at all needs a marker of its
  // own.
  QTest::newRow("empty") << QByteArray("");
  QTest::newRow("truncated") << QByteArray(R"({"can_port": {"BR": 5)");
  // Valid JSON, but the callback sets members by name, so only an object at the top level is
  // accepted.
  QTest::newRow("not an object") << QByteArray("[1, 2]");
  // The byte 0xff occurs nowhere in valid UTF-8. The syntax around it is correct, so the encoding
  // alone has to cause the refusal.
  QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xff\"}");
}

void ConfigFilesTest::modify_refuses_what_it_cannot_read() {
  QFETCH(QByteArray, content);
  TempDevice dev;
  if (content != "<missing>") dev.write("configs/config.json", content);
  bool called = false;
  QString error;
  // The lambda's single expression sets the flag and returns true, so a wrongly made call would
  // show in `called` and would also ask for the write to go ahead.
  QVERIFY(!diag::modify_json_file(
      dev.paths().config_json, 4, [&](Json&) { return called = true; }, &error));
  QVERIFY(!called);
  QVERIFY(!error.isEmpty());
  // A refusal must leave unreadable content byte for byte as it was, and must not create a file
  // where there was none.
  if (content != "<missing>")
    QCOMPARE(dev.read("configs/config.json"), content);
  else
    QVERIFY(!QFile::exists(dev.paths().config_json));
}

void ConfigFilesTest::failed_write_on_a_full_disk_leaves_the_old_file() {
  diag::test::SmallFilesystem fs(64);
  if (!fs.mounted()) QSKIP("mounting a small tmpfs needs root");
  const QString path = fs.path() + "/config.json";
  const QByteArray old = R"({"live_page": {"sensors": []}})";
  {
    // The inner scope closes the file before the disk is filled. QFile buffers its writes, so an
    // open file might still hold the old content in memory when no space is left for it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  fs.fill();
  QString error;
  const bool ok = diag::modify_json_file(
      path, 2,
      [](Json& c) {
        // 200 * 1024 gives 204800 characters, far more than the filled filesystem can take, so the
        // failure comes while the new content is being written.
        c["big"] = std::string(200 * 1024, 'a');
        return true;
      },
      &error);
  QVERIFY(!ok);
  QVERIFY(!error.isEmpty());
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), old);
  // Temporary files have names starting with a dot, so without QDir::Hidden one left behind would
  // go unnoticed. "filler" is what fill() put there.
  const QStringList left = QDir(fs.path()).entryList(QDir::Files | QDir::Hidden);
  QCOMPARE(left, (QStringList{"config.json", "filler"}));
}

void ConfigFilesTest::failed_write_into_a_missing_directory_reports_it() {
  TempDevice dev;
  QString error;
  // The writer does not create missing parent directories; it fails, and the message has to name
  // the path so that a log line is enough to find it.
  QVERIFY(!diag::write_file_atomic(dev.root() + "/no/such/dir/config.json", "{}", &error));
  QVERIFY(error.contains("no/such/dir"));
}

void ConfigFilesTest::replace_keeps_permissions_and_leaves_no_temporary_files() {
  TempDevice dev;
  dev.write("configs/config.json", "{}");
  // Mode 0644. Replacing by rename puts a new file under the old name, so the old mode survives
  // only if the writer carries it over.
  QFile::setPermissions(dev.paths().config_json, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
  const auto before = QFileInfo(dev.paths().config_json).permissions();
  // The text is indented by four spaces and must arrive like that: this function writes the bytes
  // it is given and does not reformat JSON. Leaving out the error pointer is allowed.
  QVERIFY(diag::write_file_atomic(dev.paths().config_json, "{\n    \"a\": 1\n}"));
  QCOMPARE(QFileInfo(dev.paths().config_json).permissions(), before);
  QCOMPARE(dev.read("configs/config.json"), QByteArray("{\n    \"a\": 1\n}"));
  QCOMPARE(QDir(dev.root() + "/configs").entryList(QDir::Files | QDir::Hidden), QStringList{"config.json"});
}

void ConfigFilesTest::leftovers_of_a_killed_writer_are_cleared_by_the_next_write() {
  TempDevice dev;
  dev.write("configs/config.json", "{}");
  dev.write("configs/.config.json.a1B2c3", "{\"half");  // what a kill between write and rename leaves
  dev.write("configs/.ecu_info.json.a1B2c3", "{}");     // another file's: not ours to touch
  QVERIFY(diag::write_file_atomic(dev.paths().config_json, "{}"));
  // Ownership of a leftover is told by its name: a dot, the target's file name, a dot and a
  // suffix. entryList sorts by name, so the hidden file comes first.
  QCOMPARE(QDir(dev.root() + "/configs").entryList(QDir::Files | QDir::Hidden),
           (QStringList{".ecu_info.json.a1B2c3", "config.json"}));
}

void ConfigFilesTest::readers_and_defaults_data() {
  QTest::addColumn<QByteArray>("config");
  QTest::addColumn<QString>("engine");
  QTest::addColumn<int>("live_count");
  QTest::addColumn<int>("engine_sensor_count");
  QTest::newRow("complete")
      << QByteArray(
             R"({"can_port":{"Engine_type":"Jeep"},"live_page":{"sensors":[{"name":"RPM"}]},"Jeep":{"sensors":[{"name":"A"},{"name":"B"}]}})")
      << "Jeep" << 1 << 2;
  QTest::newRow("no can_port") << QByteArray(R"({"live_page":{"sensors":[]}})") << "" << 0 << 0;
  // The engine name is returned as configured even though no section bears it; only the sensor
  // list then comes out empty.
  QTest::newRow("engine type names no section")
      << QByteArray(R"({"can_port":{"Engine_type":"Maruti"}})") << "Maruti" << 0 << 0;
  // A number as Engine_type counts as no engine, and an object under "sensors" counts as no list:
  // its one member must not be reported as one sensor.
  QTest::newRow("wrong types")
      << QByteArray(R"({"can_port":{"Engine_type":7},"live_page":{"sensors":{"a":1}},"":{"sensors":[1]}})") << "" << 0
      << 0;
  // Here the section exists but is an array, so there is no "sensors" member to look up, and the
  // result is again an empty list.
  QTest::newRow("section not an object") << QByteArray(R"({"can_port":{"Engine_type":"Jeep"},"Jeep":[1]})") << "Jeep"
                                         << 0 << 0;
}

void ConfigFilesTest::readers_and_defaults() {
  QFETCH(QByteArray, config);
  QFETCH(QString, engine);
  QFETCH(int, live_count);
  QFETCH(int, engine_sensor_count);
  // Calling value() unchecked relies on each row holding valid JSON; the rows vary members and
  // types, not syntax.
  const Json c = diag::parse_json(config.toStdString()).value();
  QCOMPARE(QString::fromStdString(diag::engine_type(c)), engine);
  // QCOMPARE wants both sides of the same type, hence the cast of size() to int.
  QCOMPARE(int(diag::live_sensor_entries(c).size()), live_count);
  QCOMPARE(int(diag::engine_sensor_entries(c).size()), engine_sensor_count);
}

void ConfigFilesTest::live_pids_keep_file_order() {
  // Sorted keys would give ECT, RPM, VSS, so finding VSS first and RPM second proves the order of
  // the file.
  const Json e = diag::parse_json(R"({"LIVE_PIDS":{"VSS":1,"RPM":0,"ECT":1},"ECU_INFO":{"CVN":"A1"}})").value();
  const auto pids = diag::live_pids(e);
  QCOMPARE(pids.size(), size_t(3));
  QCOMPARE(pids[0].first, std::string("VSS"));
  QCOMPARE(pids[1].first, std::string("RPM"));
  // A value of 0 does not drop the entry: the list carries each name with its value and leaves the
  // judgement to the caller.
  QCOMPARE(pids[1].second, Json(0));
  QCOMPARE(diag::ecu_info_object(e)["CVN"], Json("A1"));
  // A missing section and, on the next line, one of the wrong type both yield something empty, so
  // callers can iterate without checking first.
  QVERIFY(diag::ecu_info_object(Json::object()).empty());
  QVERIFY(diag::live_pids(diag::parse_json(R"({"LIVE_PIDS":[1]})").value()).empty());
}

void ConfigFilesTest::software_version_and_login_fall_backs() {
  TempDevice dev;
  // No version.json has been written yet. The three calls use one path with changing content, so
  // the function must read the file each time and not keep an earlier answer.
  QCOMPARE(diag::software_version(dev.paths().version_json), std::string("N/A"));
  dev.write("configs/version.json", R"({"OTHER":1})");
  QCOMPARE(diag::software_version(dev.paths().version_json), std::string("N/A"));
  dev.write("configs/version.json", R"({"SVER":"1.4.2"})");
  QCOMPARE(diag::software_version(dev.paths().version_json), std::string("1.4.2"));

  QString error;
  auto none = diag::read_login(dev.paths().log_json, &error);
  QVERIFY(none.usr.empty() && none.pss.empty());
  QVERIFY(!error.isEmpty());
  dev.write("configs/log.json", R"({"pss":"secret"})");
  // The members fall back one by one: a missing "usr" is empty while "pss" is still delivered.
  auto partial = diag::read_login(dev.paths().log_json);
  QVERIFY(partial.usr.empty());
  QCOMPARE(partial.pss, std::string("secret"));
}

void ConfigFilesTest::special_files_are_refused_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("kind");
  // Four files times three kinds make twelve rows. The kind travels as an int because the column
  // type must be known to Qt's meta-type system; the test casts it back.
  for (const char* file : {"config.json", "ecu_info.json", "version.json", "log.json"})
    for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::DevZero, SpecialFile::Oversized})
      QTest::addRow("%s %s", file, diag::test::special_file_name(kind)) << QString::fromLatin1(file) << int(kind);
}

void ConfigFilesTest::special_files_are_refused() {
  QFETCH(QString, file);
  QFETCH(int, kind);
  const auto special = static_cast<SpecialFile>(kind);
  TempDevice dev;
  const QString path = dev.root() + "/configs/" + file;
  QVERIFY(diag::test::place_special_file(path, special));
  // Watches for openings of the FIFO, since opening one for reading normally blocks until a writer
  // appears. For the other kinds the list is empty, so the check for 0 openings further down holds
  // for them as well.
  const diag::test::FifoWatch watch(special == SpecialFile::Fifo ? QStringList{path} : QStringList{});

  QString error;
  QVERIFY(!diag::read_json_object(path, &error));
  QVERIFY2(error.contains(path) && error.contains(diag::test::special_file_refusal(special)), qPrintable(error));
  // Each file's own reader falls back to its defaults; the one writer writes nothing.
  if (file == "version.json") QCOMPARE(diag::software_version(path), std::string("N/A"));
  if (file == "log.json") {
    const auto login = diag::read_login(path);
    QVERIFY(login.usr.empty() && login.pss.empty());
  }
  if (file == "config.json") {
    bool called = false;
    QVERIFY(!diag::modify_json_file(path, 4, [&](Json&) { return called = true; }));
    QVERIFY(!called);
  }
  QCOMPARE(watch.opened(), 0);
  // The refused file must still be what was placed there; a writer that renamed a regular file
  // over it would fail here.
  QVERIFY(diag::test::special_file_in_place(path, special));
  // QDir::System is needed to list FIFOs and device links; with QDir::Files alone the entry would
  // be missing from the list.
  QCOMPARE(QDir(dev.root() + "/configs").entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{file});
}

void ConfigFilesTest::reading_stops_at_the_bound_data() {
  QTest::addColumn<QString>("path");  // relative to the root unless absolute
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<qint64>("bound");
  QTest::addColumn<QString>("refusal");  // empty: read in full
  // 16 bytes against a bound of 16: the bound is inclusive, and the row with 17 bytes is the first
  // to be refused.
  QTest::newRow("exactly the bound") << "f" << QByteArray("0123456789abcdef") << qint64(16) << "";
  // An empty file is a success with empty content, which the caller can tell from a failure that
  // has no value.
  QTest::newRow("empty") << "f" << QByteArray() << qint64(16) << "";
  QTest::newRow("one byte over") << "f" << QByteArray("0123456789abcdefg") << qint64(16) << "is larger than 16 bytes";
  // Regular, reports no size, yet has more to read: the bound holds for the reading.
  QTest::newRow("file without a size") << "/proc/self/status" << QByteArray() << qint64(16)
                                       << "is larger than 16 bytes";
  QTest::newRow("directory") << "configs" << QByteArray() << qint64(16) << "is not a regular file but a directory";
  QTest::newRow("missing") << "none" << QByteArray() << qint64(16) << "cannot open";
}

void ConfigFilesTest::reading_stops_at_the_bound() {
  QFETCH(QString, path);
  QFETCH(QByteArray, content);
  QFETCH(qint64, bound);
  QFETCH(QString, refusal);
  TempDevice dev;
  if (path == "f") dev.write(path, content);
  const QString full = path.startsWith('/') ? path : dev.root() + "/" + path;
  QString error;
  const auto bytes = diag::read_device_file(full, bound, &error);
  if (refusal.isEmpty()) {
    // QVERIFY2 returns from the slot on failure, so the dereference on the next line is reached
    // only with a value present.
    QVERIFY2(bytes, qPrintable(error));
    QCOMPARE(*bytes, content);
  } else {
    QVERIFY(!bytes);
    QVERIFY2(error.contains(full) && error.contains(refusal), qPrintable(error));
  }
}

// Two more entry forms are read by the test: a trailing " |" makes a FIFO, and a trailing "/"
// makes just a directory.
void ConfigFilesTest::replace_through_links_data() {
  // The layout under the root: "name -> target" is a symbolic link, "name" a file
  // with "{}" and mode 0640. `written`: the file that must hold the new content
  // (empty: the write fails with `refusal` and changes nothing).
  QTest::addColumn<QStringList>("layout");
  QTest::addColumn<QString>("written");
  QTest::addColumn<QString>("refusal");
  QTest::newRow("link into another directory")
      << QStringList{"store/config.json", "configs/config.json -> ../store/config.json"} << "store/config.json"
      << "";
  QTest::newRow("absolute link") << QStringList{"store/real.json", "configs/config.json -> <root>/store/real.json"}
                                 << "store/real.json"
                                 << "";
  // Two hops: config.json leads to b.json beside it, and that to ../store/c.json. Each relative
  // target is resolved from the directory of the link holding it, so only store/c.json may change.
  QTest::newRow("chain of links") << QStringList{"store/c.json", "configs/config.json -> b.json",
                                                 "configs/b.json -> ../store/c.json"}
                                  << "store/c.json"
                                  << "";
  // A dangling link: its target is created, as a write through the link would.
  QTest::newRow("dangling link") << QStringList{"store/", "configs/config.json -> ../store/new.json"}
                                 << "store/new.json"
                                 << "";
  // The parent directory "gone" is not made, so creating the target fails, unlike in the row
  // before, where "store/" exists.
  QTest::newRow("dangling link into no directory") << QStringList{"configs/config.json -> ../gone/new.json"} << ""
                                                   << "cannot create a temporary file";
  // The two links point at each other and never reach a file, so following them has to end with an
  // error instead of running on.
  QTest::newRow("loop of links") << QStringList{"configs/config.json -> a.json", "configs/a.json -> config.json"} << ""
                                 << "too many levels of symbolic links";
  QTest::newRow("link to a FIFO") << QStringList{"configs/config.json -> pipe", "configs/pipe |"} << ""
                                  << "is not a regular file but a FIFO";
}

void ConfigFilesTest::replace_through_links() {
  QFETCH(QStringList, layout);
  QFETCH(QString, written);
  QFETCH(QString, refusal);
  TempDevice dev;
  const QString root = dev.root();
  // QFile::link does not overwrite, so the name has to be free. The result is ignored because the
  // file may not exist.
  QFile::remove(root + "/configs/config.json");
  QStringList links;
  for (const QString& entry : layout) {
    const QString name = entry.section(' ', 0, 0);
    QDir().mkpath(QFileInfo(root + "/" + name).absolutePath());
    if (entry.contains(" -> ")) {
      QString target = entry.section(" -> ", 1);
      target.replace("<root>", root);
      // The target text is stored as given and need not exist, which the dangling and looping rows
      // rely on.
      QVERIFY(QFile::link(target, root + "/" + name));
      links << name;
    } else if (entry.endsWith(" |")) {
      QVERIFY(::mkfifo(QFile::encodeName(root + "/" + name).constData(), 0644) == 0);
    } else if (name.endsWith('/')) {
      QDir().mkpath(root + "/" + name);
    } else {
      dev.write(name, "{}");
      // 0640 differs from the 0644 expected of a newly created file, so the mode check can tell a
      // kept mode from a default one.
      QVERIFY(::chmod(QFile::encodeName(root + "/" + name).constData(), 0640) == 0);
    }
  }
  const QString config = root + "/configs/config.json";
  // Reads the link's own text without following it. readlink adds no terminating zero, so the
  // length it returns sets the size of the array; on failure the result is empty.
  auto link_text = [](const QString& path) {
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
  };
  QList<QByteArray> before;
  // Taken before the write, so that a link recreated with a different target is noticed, not just
  // one replaced by a file.
  for (const QString& l : links) before << link_text(root + "/" + l);

  QString error;
  const bool ok = diag::write_file_atomic(config, "{\n  \"a\": 1\n}", &error);
  if (written.isEmpty()) {
    QVERIFY(!ok);
    QVERIFY2(error.contains(refusal), qPrintable(error));
  } else {
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(dev.read(written), QByteArray("{\n  \"a\": 1\n}"));
    struct stat st {};
    // lstat does not follow links, so this proves that the named target itself is a regular file.
    QVERIFY(::lstat(QFile::encodeName(root + "/" + written).constData(), &st) == 0);
    QVERIFY(S_ISREG(st.st_mode));
    // The mask 07777 drops the file type bits. store/config.json is listed in its layout, so it
    // existed and keeps 0640; store/new.json is not, so it was created and gets 0644.
    QCOMPARE(st.st_mode & 07777, mode_t(layout.contains(written) ? 0640 : 0644));
  }
  // Every link is still the same link, and no temporary file is left anywhere.
  for (int i = 0; i < links.size(); ++i) {
    QVERIFY2(QFileInfo(root + "/" + links[i]).isSymLink(), qPrintable(links[i]));
    QCOMPARE(link_text(root + "/" + links[i]), before[i]);
  }
  // Both directories are searched because the temporary file may sit beside the link or beside its
  // target. A directory the row never made simply lists nothing.
  for (const char* dir : {"configs", "store"})
    for (const QString& name : QDir(root + "/" + dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
      QVERIFY2(!name.startsWith('.'), qPrintable(name));
}

void ConfigFilesTest::replace_keeps_owner_and_group() {
  if (::geteuid() != 0) QSKIP("giving a file to another owner needs root");
  TempDevice dev;
  dev.write("configs/config.json", "{}");
  const QByteArray path = QFile::encodeName(dev.paths().config_json);
  QVERIFY(::chown(path.constData(), 4321, 8765) == 0);
  // 0660 includes group write, which a common umask of 022 would remove from a newly created file,
  // so the mode has to be set explicitly to survive.
  QVERIFY(::chmod(path.constData(), 0660) == 0);
  QVERIFY(diag::write_file_atomic(dev.paths().config_json, "{\n  \"a\": 1\n}"));
  struct stat st {};
  QVERIFY(::stat(path.constData(), &st) == 0);
  // A file made by root would belong to root, so these ids show that the writer hands the
  // replacement to the old owner and group. They are plain numbers and need no matching account.
  QCOMPARE(st.st_uid, uid_t(4321));
  QCOMPARE(st.st_gid, gid_t(8765));
  QCOMPARE(st.st_mode & 07777, mode_t(0660));
  QCOMPARE(dev.read("configs/config.json"), QByteArray("{\n  \"a\": 1\n}"));
}

QTEST_APPLESS_MAIN(ConfigFilesTest)
#include "test_config_files.moc"
