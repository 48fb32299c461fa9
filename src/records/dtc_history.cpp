/*
 * Keeps a log of DTC reads and clearings, one JSON object per line, in a current file and an older
 * one. record joins the vehicle's identity with the given codes; append turns the entry into a
 * line, starts a new file when the current one is full, and syncs what it wrote. read goes the
 * other way: it loads the end of each file, walks the lines backwards and skips those that do not
 * parse. The writing and parsing functions must agree on keys and time format. lines_,
 * counted_dev_ and counted_ino_ remember the line count and the file it belongs to.
 */
#include "records/dtc_history.h"

#include "common/log.h"
#include "settings/config_files.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

constexpr qsizetype MAX_CODE_CHARS = 64;
constexpr qsizetype MAX_FIELD_CHARS = 256;
// How many damaged lines one read names before it only counts them.
constexpr int MAX_DAMAGE_LOGS = 10;
// Whole seconds in UTC, 20 characters as in 2026-12-30T05:12:07Z; parse_history_line checks these
// very positions, so the two must change together.
const char* const TIME_FORMAT = "yyyy-MM-ddTHH:mm:ssZ";

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

void set_error(QString* error, const QString& text) {
  if (error) *error = text;
}

std::optional<QString> identity_text(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !(it->is_string() || it->is_number())) return std::nullopt;
  return display_text(*it).left(MAX_FIELD_CHARS);
}

// An unknown value is written as null and not left out, because text_or_null refuses a line that
// lacks the key.
Json optional_text(const std::optional<QString>& text) {
  if (!text) return nullptr;
  return text->left(MAX_FIELD_CHARS).toStdString();
}

// The line with only the first `keep` codes (stored, then pending, then permanent).
std::string line_text(const DtcHistoryEntry& e, qsizetype keep) {
  Json line = Json::object();
  line["time"] = e.time.toUTC().toString(QString::fromLatin1(TIME_FORMAT)).toStdString();
  line["event"] = dtc_event_text(e.event);
  line["vin"] = optional_text(e.vin);
  line["ecu"] = optional_text(e.ecu);
  line["engine_type"] = optional_text(e.engine_type);
  // keep is one budget for the three lists. With 3 stored, 2 pending and 2 permanent codes and
  // keep at 4, the line gets the 3 stored, 1 pending and an empty permanent list. Empty lists are
  // written too, as code_list needs the key.
  for (const auto& [key, codes] : {std::pair{"stored", &e.stored}, {"pending", &e.pending}, {"permanent", &e.permanent}}) {
    Json list = Json::array();
    for (qsizetype i = 0; i < codes->size() && keep > 0; ++i, --keep) list.push_back(codes->at(i).left(MAX_CODE_CHARS).toStdString());
    line[key] = std::move(list);
  }
  return to_wire(line);
}

// Null gives an unset optional and true, a string its text and true; a missing key or another type
// gives false, which makes the whole line damaged.
bool text_or_null(const Json& obj, const char* key, std::optional<QString>* out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_null()) {
    out->reset();
    return true;
  }
  if (!it->is_string()) return false;
  *out = QString::fromStdString(it->get_ref<const std::string&>());
  return true;
}

bool code_list(const Json& obj, const char* key, QStringList* out) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return false;
  out->reserve(static_cast<qsizetype>(it->size()));
  for (const Json& code : *it) {
    if (!code.is_string()) return false;
    out->append(QString::fromStdString(code.get_ref<const std::string&>()));
  }
  return true;
}

// Opens a file of the history for reading, refusing anything but a regular file
// (a FIFO would block, a symbolic link could point anywhere).
int open_regular(const QString& path, QString* error) {
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK opens a FIFO without
  // waiting for a writer. The type is then checked on the open descriptor, so the file checked is
  // the file read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, errno_text());
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set_error(error, QStringLiteral("not a regular file"));
    return -1;
  }
  return fd;
}

// The last `max_bytes` of a file; `cut` tells whether its start was left out.
bool read_tail(const QString& path, qint64 max_bytes, QByteArray* out, bool* cut, QString* error) {
  const int fd = open_regular(path, error);
  if (fd < 0) return false;
  struct stat st {};
  ::fstat(fd, &st);
  const qint64 size = st.st_size;
  // With max_bytes at 4096, a file of 5000 bytes is read from offset 904 and marked cut, and one
  // of 3000 from 0. The size is taken once, so lines appended meanwhile wait for the next read.
  const qint64 from = std::max<qint64>(0, size - max_bytes);
  *cut = from > 0;
  out->resize(size - from);
  qint64 done = 0;
  while (done < out->size()) {
    const ssize_t n = ::pread(fd, out->data() + done, static_cast<size_t>(out->size() - done), from + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(error, errno_text());
      ::close(fd);
      return false;
    }
    if (n == 0) break;  // shrank meanwhile
    done += n;
  }
  out->truncate(done);
  ::close(fd);
  return true;
}

// A new or renamed file's name is durable only once its folder is synced. This is best effort: a
// failure is not reported and callers go on.
void fsync_dir(const QString& dir) {
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// write may take only part of the data, so the rest is offered again until none is left. On
// failure the caller reads the reason from errno, which is why a write of 0 bytes sets one.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Newest first: the lines of one file's text, each that reads back as an entry.
void collect_items(const QString& path, const QByteArray& text, bool cut, int max_items,
                   std::vector<HistoryItem>* items) {
  std::vector<std::pair<qsizetype, qsizetype>> lines;  // (start, length)
  qsizetype start = 0;
  // The first line goes even when the cut fell exactly on its start, as the text cannot show that.
  // Without a newline indexOf gives -1 and start becomes 0: there is no whole line to read.
  if (cut) start = text.indexOf('\n') + 1;  // the first line was cut in two
  if (cut && start == 0) return;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    lines.emplace_back(start, end - start);
    start = end + 1;
  }
  // An unended last line is still parsed, and kept when it is whole; the flag only chooses the
  // word "partial" for the log.
  const bool last_unended = !text.isEmpty() && !text.endsWith('\n');
  int damaged = 0;
  for (qsizetype i = static_cast<qsizetype>(lines.size()) - 1; i >= 0; --i) {
    if (static_cast<int>(items->size()) >= max_items) break;
    const auto [from, length] = lines[static_cast<size_t>(i)];
    if (length == 0) continue;
    const QByteArray line = text.mid(from, length);
    QString why;
    auto entry = parse_history_line(line, &why);
    if (!entry) {
      if (++damaged <= MAX_DAMAGE_LOGS) {
        const bool partial = last_unended && i == static_cast<qsizetype>(lines.size()) - 1;
        log_line(QStringLiteral("[DtcHistory] ⚠️ Skipped %1 line %2 of %3: %4")
                     .arg(partial ? QStringLiteral("partial") : QStringLiteral("damaged"))
                     .arg(cut ? QStringLiteral("(from the end) %1").arg(lines.size() - i) : QString::number(i + 1),
                          path, why));
      }
      continue;
    }
    HistoryItem item = HistoryItem::from_entry(*entry);
    // Puts the bytes read from the file in place of the line from_entry built anew, so entry()
    // later parses what the file held.
    item.line = line;
    items->push_back(std::move(item));
  }
  if (damaged > MAX_DAMAGE_LOGS)
    log_line(QStringLiteral("[DtcHistory] ⚠️ Skipped %1 more damaged lines of %2").arg(damaged - MAX_DAMAGE_LOGS).arg(path));
}

}  // namespace

// These words are also what the "event" key holds; parse_history_line compares with the same two,
// so changing one here alone would make new lines unreadable.
const char* dtc_event_text(DtcEvent event) { return event == DtcEvent::Clear ? "clear" : "read"; }

// Either source may be missing by itself: its fields stay unset and the other still counts.
// Engine_type has to be a string, while the two ecu_info values may also be numbers.
VehicleIdentity vehicle_identity(const std::optional<Json>& ecu_info, const std::optional<Json>& config) {
  VehicleIdentity who;
  if (ecu_info) {
    const Json info = ecu_info_object(*ecu_info);
    who.vin = identity_text(info, "VID");
    who.ecu = identity_text(info, "ECUNM");
  }
  if (config) {
    const Json can = object_member(*config, "can_port");
    const auto it = can.find("Engine_type");
    if (it != can.end() && it->is_string()) who.engine_type = display_text(*it).left(MAX_FIELD_CHARS);
  }
  return who;
}

VehicleIdentity read_vehicle_identity(const QString& ecu_info_path, const QString& config_path) {
  return vehicle_identity(read_json_object(ecu_info_path), read_json_object(config_path));
}

DtcHistoryEntry make_history_entry(DtcEvent event, const VehicleIdentity& who, const QStringList& stored,
                                   const QStringList& pending, const QStringList& permanent, const QDateTime& now) {
  DtcHistoryEntry e;
  QDateTime t = now.toUTC();
  // Drops the milliseconds, which the stored format cannot hold: 05:12:07.843 becomes 05:12:07,
  // the same time that is later read back.
  t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
  e.time = t;
  e.event = event;
  e.vin = who.vin;
  e.ecu = who.ecu;
  e.engine_type = who.engine_type;
  e.stored = stored;
  e.pending = pending;
  e.permanent = permanent;
  return e;
}

// Tries the whole line first and drops codes only when it is too long, permanent ones before
// pending and stored. The keys and identity stay, so a shortened line still parses. A line that is
// too long even without codes is returned all the same.
QByteArray history_line(const DtcHistoryEntry& entry, qsizetype max_bytes) {
  const qsizetype total = entry.code_count();
  std::string text = line_text(entry, total);
  if (static_cast<qsizetype>(text.size()) <= max_bytes) return QByteArray::fromStdString(text);
  // The most codes that fit: the line grows with every code kept.
  qsizetype lo = 0, hi = total - 1;
  std::string best = line_text(entry, 0);
  // Binary search for the number of codes. With 8 codes of which 5 fit, mid is 3 (fits), 5 (fits),
  // then 6 (too long), which leaves hi at 5 and the line with 5 codes in best.
  while (lo <= hi) {
    const qsizetype mid = lo + (hi - lo) / 2;
    std::string t = line_text(entry, mid);
    if (static_cast<qsizetype>(t.size()) <= max_bytes) {
      best = std::move(t);
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  const qsizetype kept = std::max<qsizetype>(hi, 0);
  log_line(QStringLiteral("[DtcHistory] ⚠️ %1 of %2 codes left out of a %3 line (longer than %4 bytes)")
               .arg(total - kept)
               .arg(total)
               .arg(QString::fromLatin1(dtc_event_text(entry.event)))
               .arg(max_bytes));
  return QByteArray::fromStdString(best);
}

std::optional<DtcHistoryEntry> parse_history_line(const QByteArray& line, QString* error) {
  const auto value = parse_json(line.toStdString());
  if (!value || !value->is_object()) {
    set_error(error, QStringLiteral("not a JSON object"));
    return std::nullopt;
  }
  const Json& v = *value;
  DtcHistoryEntry e;
  const auto time = v.find("time");
  if (time == v.end() || !time->is_string()) {
    set_error(error, QStringLiteral("no time"));
    return std::nullopt;
  }
  const QString time_text = QString::fromStdString(time->get_ref<const std::string&>());
  const QDate date = QDate::fromString(time_text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime clock = QTime::fromString(time_text.mid(11, 8), QStringLiteral("HH:mm:ss"));
  // The size is tested first, so the two index accesses are reached only with 20 characters: T at
  // 10, Z at 19. left and mid above accept shorter text, which then gives an invalid date or time.
  if (time_text.size() != 20 || time_text[10] != QLatin1Char('T') || time_text[19] != QLatin1Char('Z') ||
      !date.isValid() || !clock.isValid()) {
    set_error(error, QStringLiteral("bad time"));
    return std::nullopt;
  }
  e.time = QDateTime(date, clock, Qt::UTC);
  const auto event = v.find("event");
  if (event != v.end() && *event == "read") {
    e.event = DtcEvent::Read;
  } else if (event != v.end() && *event == "clear") {
    e.event = DtcEvent::Clear;
  } else {
    set_error(error, QStringLiteral("bad event"));
    return std::nullopt;
  }
  if (!text_or_null(v, "vin", &e.vin) || !text_or_null(v, "ecu", &e.ecu) ||
      !text_or_null(v, "engine_type", &e.engine_type)) {
    set_error(error, QStringLiteral("bad vin, ecu or engine_type"));
    return std::nullopt;
  }
  if (!code_list(v, "stored", &e.stored) || !code_list(v, "pending", &e.pending) ||
      !code_list(v, "permanent", &e.permanent)) {
    set_error(error, QStringLiteral("bad code list"));
    return std::nullopt;
  }
  return e;
}

DtcHistoryEntry HistoryItem::entry() const {
  auto e = parse_history_line(line);
  // The line was read back once already; an item made by hand may hold none.
  if (e) return *e;
  // Falls back on the fields the item carries itself; ECU, engine type and the code lists stay
  // empty.
  DtcHistoryEntry empty;
  empty.time = time;
  empty.event = event;
  empty.vin = vin;
  return empty;
}

HistoryItem HistoryItem::from_entry(const DtcHistoryEntry& entry) {
  HistoryItem item;
  item.time = entry.time;
  item.event = entry.event;
  item.vin = entry.vin;
  item.code_count = entry.code_count();
  item.line = history_line(entry);
  return item;
}

// ---------------------------------------------------------------- DtcHistory

DtcHistory::DtcHistory(const DevicePaths& paths, QObject* parent) : DtcHistory(paths, Limits{}, parent) {}

DtcHistory::DtcHistory(const DevicePaths& paths, Limits limits, QObject* parent)
    : QObject(parent), paths_(paths), limits_(limits) {}

QString DtcHistory::current_path() const { return paths_.history_dir + QStringLiteral("/dtc-history.jsonl"); }
QString DtcHistory::rotated_path() const { return paths_.history_dir + QStringLiteral("/dtc-history.1.jsonl"); }

// Reads the identity files at each call, so an entry names the vehicle they describe at that
// moment. When append fails, it has already sent recorded with the line before the error is logged
// here.
bool DtcHistory::record(DtcEvent event, const QStringList& stored, const QStringList& pending,
                        const QStringList& permanent, QString* error) {
  const VehicleIdentity who = read_vehicle_identity(paths_.ecu_info_json, paths_.config_json);
  QString why;
  const DtcHistoryEntry entry = make_history_entry(event, who, stored, pending, permanent);
  if (!append(entry, &why)) {
    log_line(QStringLiteral("[DtcHistory] ❌ Could not record the %1: %2")
                 .arg(QString::fromLatin1(dtc_event_text(event)), why));
    set_error(error, why);
    return false;
  }
  log_line(QStringLiteral("[DtcHistory] ✅ Recorded %1 with %2 codes")
               .arg(QString::fromLatin1(dtc_event_text(event)))
               .arg(entry.code_count()));
  return true;
}

// Reads in blocks up to the end of the file. lines_ and the device and inode numbers are set only
// after that, so a failed read leaves the earlier count as it was.
bool DtcHistory::count_lines(int fd, QString* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set_error(error, errno_text());
    return false;
  }
  qint64 count = 0;
  char last = '\n';
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (qint64 at = 0;;) {
    const ssize_t n = ::pread(fd, block.data(), static_cast<size_t>(block.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(error, QStringLiteral("cannot read %1: %2").arg(current_path(), errno_text()));
      return false;
    }
    if (n == 0) break;
    count += std::count(block.constData(), block.constData() + n, '\n');
    last = block.constData()[n - 1];
    at += n;
  }
  // A fragment left by a crash is ended by the next append and counts as a line.
  lines_ = count + (last != '\n' ? 1 : 0);
  counted_dev_ = st.st_dev;
  counted_ino_ = st.st_ino;
  return true;
}

bool DtcHistory::rotate(QString* error) {
  // rename replaces an older rotated file in one step, so the lines from the rotation before are
  // dropped and two files are the most that remain.
  if (::rename(QFile::encodeName(current_path()).constData(), QFile::encodeName(rotated_path()).constData()) != 0) {
    set_error(error, QStringLiteral("cannot rename %1: %2").arg(current_path(), errno_text()));
    return false;
  }
  fsync_dir(paths_.history_dir);
  lines_ = -1;
  log_line(QStringLiteral("[DtcHistory] 🔄 Started a new history file; the older lines are in %1").arg(rotated_path()));
  return true;
}

// Writes one line and syncs it. The loop runs at most twice: a full file is rotated on the first
// pass, and the second writes without asking the limits again. The second pass builds bytes anew,
// because the new file's last byte decides whether a newline goes in front.
bool DtcHistory::append(const DtcHistoryEntry& entry, QString* error) {
  const QByteArray line = history_line(entry, limits_.max_line_bytes);
  auto fail = [&](const QString& why) {
    set_error(error, why);
    // Sent on failure too, so a listener gets the line even when the file did not take it.
    emit recorded(line);
    return false;
  };
  if (!QDir().mkpath(paths_.history_dir)) return fail(QStringLiteral("cannot create %1").arg(paths_.history_dir));
  const QByteArray path = QFile::encodeName(current_path());

  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return fail(QStringLiteral("cannot open %1: %2").arg(current_path(), errno_text()));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(QStringLiteral("%1 is not a regular file").arg(current_path()));
    }
    if (lines_ < 0 || st.st_dev != counted_dev_ || st.st_ino != counted_ino_) {
      QString why;
      if (!count_lines(fd, &why)) {
        ::close(fd);
        return fail(why);
      }
    }
    const qint64 size = st.st_size;
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    if (last != '\n') bytes += '\n';  // a crash left a fragment: this line stands alone
    bytes += line;
    bytes += '\n';

    // With max_file_bytes at 1000 and 900 bytes present, 100 more fit exactly and 101 cause a
    // rotation. The byte limit does not count for an empty file, since rotating it would make no
    // room for a long line.
    const bool full = lines_ >= limits_.max_lines || (size > 0 && size + bytes.size() > limits_.max_file_bytes);
    if (full && attempt == 0) {
      ::close(fd);
      QString why;
      if (!rotate(&why)) return fail(why);
      continue;
    }

    if (!write_all(fd, bytes.constData(), static_cast<size_t>(bytes.size())) || ::fsync(fd) != 0) {
      // Taken first, because the calls that undo the write may change errno.
      const QString why = errno_text();
      // What made it to the file would glue itself to the next line: take it back.
      if (::ftruncate(fd, size) == 0) ::fsync(fd);
      ::close(fd);
      return fail(QStringLiteral("cannot write %1: %2").arg(current_path(), why));
    }
    if (::close(fd) != 0) return fail(QStringLiteral("cannot close %1: %2").arg(current_path(), errno_text()));
    if (size == 0) fsync_dir(paths_.history_dir);  // a new file: make its name durable too
    // Adds one even when a fragment was ended as well, as count_lines has already counted that
    // fragment as a line.
    ++lines_;
    emit recorded(line);
    return true;
  }
}

std::vector<HistoryItem> DtcHistory::read() const {
  std::vector<HistoryItem> items;
  // The current file holds the newer lines and each file is walked from its end, so the joined
  // list runs from newest to oldest. The item limit covers both files together.
  for (const QString& path : {current_path(), rotated_path()}) {
    if (static_cast<int>(items.size()) >= limits_.max_read_items) break;
    if (!QFile::exists(path)) continue;
    QByteArray text;
    bool cut = false;
    QString why;
    if (!read_tail(path, 2 * limits_.max_file_bytes, &text, &cut, &why)) {
      log_line(QStringLiteral("[DtcHistory] ❌ Cannot read %1: %2").arg(path, why));
      // A file that cannot be read does not hide the entries of the other one.
      continue;
    }
    collect_items(path, text, cut, limits_.max_read_items, &items);
  }
  return items;
}

}  // namespace diag
