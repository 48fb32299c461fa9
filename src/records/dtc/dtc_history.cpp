/*
 * Keeps a history of trouble code reads and clearings as JSON lines in a current file and one
 * older file. For writing, record() takes the vehicle's identity from the device files, builds an
 * entry and hands it to append(), which makes the line, renames a full file, writes, syncs and
 * signals. For reading, the tail of each file is split into lines from the end, each checked by
 * LineReader and kept raw in a HistoryItem, whose entry() parses it again for the codes. append()
 * relies on a kept line count tied to the file's device and inode. first_read_after() relies on
 * the newest-first order that read_history() gives.
 */
#include "records/dtc/dtc_history.h"

#include "common/file_io.h"
#include "common/json_fields.h"
#include "common/log.h"
#include "settings/config_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace diag {
namespace {

// Both limits count UTF-16 units, as QString::left does, not bytes. Even if each unit became a
// six-byte escape, the three identity texts would take 3 * 256 * 6 = 4608 bytes, so a long line is
// long because of its codes.
constexpr qsizetype MAX_CODE_CHARS = 64;
constexpr qsizetype MAX_FIELD_CHARS = 256;
// How many damaged lines one read names before it only counts them.
constexpr int MAX_DAMAGE_LOGS = 10;
// parse_time accepts exactly this shape, so the two must change together or older lines stop
// reading back.
const char* const TIME_FORMAT = "yyyy-MM-ddTHH:mm:ssZ";  // QDateTime::toString form

// Call it before anything else that may set errno, such as a close or a truncate, or the text
// describes the wrong call.
QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

void set_error(QString* error, const QString& text) {
  if (error) *error = text;
}

// A number is accepted as well as a text. A missing key, a null, a list or an object gives no
// value, which the line then stores as null.
std::optional<QString> identity_text(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  const auto it = obj.find(key);
  if (it == obj.end() || !(it->is_string() || it->is_number())) return std::nullopt;
  return display_text(*it).left(MAX_FIELD_CHARS);
}

// Cuts again although identity_text has cut already, since an entry can also be built by hand and
// passed straight to append().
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
  for (const auto& [key, codes] :
       {std::pair{"stored", &e.stored}, {"pending", &e.pending}, {"permanent", &e.permanent}}) {
    Json list = Json::array();
    // keep is shared by the three lists and runs down across them, so the last codes drop out
    // first. With 3 stored, 2 pending, 4 permanent and keep 4, the line holds 3 stored, 1 pending
    // and no permanent codes. A list left without codes is still written, as an empty one, because
    // the reader demands all eight members.
    for (qsizetype i = 0; i < codes->size() && keep > 0; ++i, --keep)
      list.push_back(codes->at(i).left(MAX_CODE_CHARS).toStdString());
    line[key] = std::move(list);
  }
  return to_wire(line);
}

// "2026-12-30T05:12:44Z", exactly.
std::optional<QDateTime> parse_time(const std::string& t) {
  // The length is tested first, so the fixed positions after it exist in a shorter text too.
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  // Takes digits only, so signs and blanks, which a general number parser might let through, are
  // refused. For "2026", v goes 2, 20, 202, 2026.
  auto number = [&](size_t at, size_t digits, int* out) {
    int v = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *out = v;
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d) || !number(11, 2, &h) || !number(14, 2, &mi) ||
      !number(17, 2, &sec))
    return std::nullopt;
  const QDate date(y, mo, d);
  // The digits may still name no real moment: 2026-02-30 fails as a date, and 24:00:00 or a second
  // of 60 fails as a time.
  if (!date.isValid() || !QTime::isValid(h, mi, sec)) return std::nullopt;
  return QDateTime(date, QTime(h, mi, sec), Qt::UTC);
}

// Reads a line back from the parser's events, without building a JSON value:
// only the eight members are looked at, anything else is stepped over. With
// `codes` false the code lists are only checked and counted (what a list of
// entries needs), which spares a text per code. The parser keeps its own stack,
// so nesting costs no recursion; it is bounded all the same.
class LineReader {
 public:
  using string_t = Json::string_t;

  // The entry is borrowed and must outlive the reader. With codes false its three lists stay
  // empty, and the number of codes comes only from finish().
  LineReader(DtcHistoryEntry* entry, bool codes) : e_(entry), codes_(codes) {}

  // Call it once, after the parse. It reports the first reason noted while parsing, or else the
  // first missing member in enum order, so a line without time and stored says "bad time". The
  // count is set only on success.
  bool finish(qsizetype* count, QString* error) {
    if (!why_ && !(seen_ & ALL)) why_ = "not a JSON object";
    for (int f = TIME; !why_ && f <= PERMANENT; ++f)
      if (!(seen_ & (1u << f))) why_ = problem(Field(f));
    if (why_) {
      set_error(error, QString::fromLatin1(why_));
      return false;
    }
    *count = counts_[0] + counts_[1] + counts_[2];
    return true;
  }

  // Null is a valid value for vin, ecu and engine_type alone. The reset matters when a member is
  // repeated: a null after a text wins, as the last value does.
  bool null() {
    if (depth_ == 1 && (field_ == VIN || field_ == ECU || field_ == ENGINE)) {
      text_of(field_)->reset();
      return seen(field_);
    }
    return other();
  }
  // A number or boolean is never a valid value for a known member, so these all go to other(),
  // which lets them pass only under unknown members.
  bool boolean(bool) { return other(); }
  bool number_integer(Json::number_integer_t) { return other(); }
  bool number_unsigned(Json::number_unsigned_t) { return other(); }
  bool number_float(Json::number_float_t, const string_t&) { return other(); }
  bool binary(Json::binary_t&) { return other(); }

  bool string(string_t& value) {
    if (depth_ == 1) {
      // field_ still holds the last top-level key. A plain text under a list member lands in
      // default, where other() refuses it, while one under an unknown member passes.
      switch (field_) {
        case TIME:
          if (const auto t = parse_time(value)) {
            e_->time = *t;
            return seen(TIME);
          }
          return fail(TIME);
        case EVENT:
          if (value == "read" || value == "clear") {
            e_->event = value == "read" ? DtcEvent::Read : DtcEvent::Clear;
            return seen(EVENT);
          }
          return fail(EVENT);
        case VIN:
        case ECU:
        case ENGINE: *text_of(field_) = QString::fromStdString(value); return seen(field_);
        default: return other();
      }
    }
    if (depth_ == 2 && is_list(field_)) {
      // Counted even when the text is not kept, so that a list of entries can show the number of
      // codes without holding them.
      ++counts_[field_ - STORED];
      if (codes_) list_of(field_)->append(QString::fromStdString(value));
      return true;
    }
    return true;  // inside a member nobody reads
  }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      // Marks that the text is an object at all. Without it finish() would blame a missing time
      // for text that never was an object.
      seen_ |= ALL;
      return true;
    }
    if (depth_ == 1 && field_ != OTHER) return fail(field_);  // an object where a text or list belongs
    if (depth_ == 2 && is_list(field_)) return fail(field_);  // an object among the codes
    return nest();
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return fail_with("not a JSON object");
    if (depth_ == 1 && field_ != OTHER) {
      if (!is_list(field_)) return fail(field_);
      counts_[field_ - STORED] = 0;  // a repeated member counts as its last value
      if (codes_) list_of(field_)->clear();
    } else if (depth_ == 2 && is_list(field_)) {
      return fail(field_);  // a list among the codes
    }
    return nest();
  }
  bool end_object() { return unnest(); }
  bool end_array() {
    // A list counts as present only once it is closed. At depth 2 the array that ends is the
    // member's own, because arrays inside a code list were refused at their start.
    if (depth_ == 2 && is_list(field_)) seen(field_);
    return unnest();
  }
  bool key(string_t& name) {
    // Keys deeper down are ignored, so field_ keeps naming the top-level member being read, and a
    // "time" inside an unknown object cannot pass for the entry's own.
    if (depth_ == 1) field_ = field_of(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return fail_with("not a JSON object");
  }

 private:
  // The order matters: finish() walks from TIME to PERMANENT, is_list() takes everything from
  // STORED on as a list, and counts_ is indexed by the distance from STORED. Each value is also a
  // bit number in seen_, where bit 31 is taken by ALL.
  enum Field { OTHER, TIME, EVENT, VIN, ECU, ENGINE, STORED, PENDING, PERMANENT };
  static constexpr unsigned ALL = 1u << 31;  // the top-level object began

  static Field field_of(const string_t& name) {
    static const std::pair<const char*, Field> names[] = {
        {"time", TIME},          {"event", EVENT},   {"vin", VIN},         {"ecu", ECU},
        {"engine_type", ENGINE}, {"stored", STORED}, {"pending", PENDING}, {"permanent", PERMANENT}};
    for (const auto& [text, f] : names)
      if (name == text) return f;
    return OTHER;
  }
  static bool is_list(Field f) { return f >= STORED; }
  static const char* problem(Field f) {
    switch (f) {
      case TIME: return "bad time";
      case EVENT: return "bad event";
      case VIN:
      case ECU:
      case ENGINE: return "bad vin, ecu or engine_type";
      default: return "bad code list";
    }
  }

  // Any field other than VIN and ECU falls through to engine_type, so callers check the field
  // first. list_of() works the same way, with permanent as its last resort.
  std::optional<QString>* text_of(Field f) { return f == VIN ? &e_->vin : f == ECU ? &e_->ecu : &e_->engine_type; }
  QStringList* list_of(Field f) { return f == STORED ? &e_->stored : f == PENDING ? &e_->pending : &e_->permanent; }

  bool seen(Field f) {
    seen_ |= 1u << f;
    return true;
  }
  // A value where a member wants another kind; values of unknown members pass.
  bool other() {
    if (depth_ == 0) return fail_with("not a JSON object");
    if (depth_ == 1 && field_ != OTHER) return fail(field_);
    if (depth_ == 2 && is_list(field_)) return fail(field_);
    return true;
  }
  bool nest() {
    // The top-level object sets depth 1 itself and does not pass here. Every deeper object or
    // array does, also inside members that are stepped over.
    if (++depth_ > MAX_JSON_DEPTH) return fail_with("nested too deeply");
    return true;
  }
  bool unnest() {
    --depth_;
    return true;
  }
  bool fail(Field f) { return fail_with(problem(f)); }
  // Returning false makes the parser stop. The first reason is kept, as it is the one closest to
  // the cause.
  bool fail_with(const char* why) {
    if (!why_) why_ = why;
    return false;
  }

  DtcHistoryEntry* e_;
  const bool codes_;
  int depth_ = 0;
  Field field_ = OTHER;
  unsigned seen_ = 0;
  qsizetype counts_[3] = {0, 0, 0};
  const char* why_ = nullptr;
};

// The parser's own result is not needed, because each way to stop leaves a reason that finish()
// returns. On failure the entry may be partly filled and must not be used.
bool parse_line(const QByteArray& line, DtcHistoryEntry* e, bool codes, qsizetype* count, QString* error) {
  LineReader reader(e, codes);
  const char* begin = line.constData();
  Json::sax_parse(begin, begin + line.size(), &reader);
  return reader.finish(count, error);
}

// Opens a file of the history for reading, refusing anything but a regular file
// (a FIFO would block, a symbolic link could point anywhere).
int open_regular(const QString& path, QString* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, errno_text());
    return -1;
  }
  struct stat st {};
  // The check is made on the open descriptor and not on the path, so what was checked is what gets
  // read, even if the name is given to another file in between.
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
  // With a file of 10 MiB and a bound of 8 MiB, reading starts at 2 MiB and cut is true. A file
  // within the bound is read from 0.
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
  // Drops the unfilled end of the buffer when the file got shorter during the read.
  out->truncate(done);
  ::close(fd);
  return true;
}

// Newest first: the lines of one file's text, each that reads back as an entry.
void collect_items(const QString& path, const QByteArray& text, bool cut, int max_items,
                   std::vector<HistoryItem>* items) {
  std::vector<std::pair<qsizetype, qsizetype>> lines;  // (start, length)
  qsizetype start = 0;
  if (cut) start = text.indexOf('\n') + 1;  // the first line was cut in two
  // indexOf gave -1, so the whole tail is the inside of one line and holds nothing that could be
  // read.
  if (cut && start == 0) return;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    lines.emplace_back(start, end - start);
    start = end + 1;
  }
  // Only changes the wording of the log: a last line without its line break is called partial if
  // it does not parse. If it does parse, it is kept like the others.
  const bool last_unended = !text.isEmpty() && !text.endsWith('\n');
  int damaged = 0;
  for (qsizetype i = static_cast<qsizetype>(lines.size()) - 1; i >= 0; --i) {
    // items may already hold those of a newer file, so the bound covers both files together.
    // Stopping here also spares parsing the older lines.
    if (static_cast<int>(items->size()) >= max_items) break;
    const auto [from, length] = lines[static_cast<size_t>(i)];
    if (length == 0) continue;
    const QByteArray line = text.mid(from, length);
    QString why;
    DtcHistoryEntry entry;
    qsizetype count = 0;
    if (!parse_line(line, &entry, false, &count, &why)) {
      if (++damaged <= MAX_DAMAGE_LOGS) {
        const bool partial = last_unended && i == static_cast<qsizetype>(lines.size()) - 1;
        // When the start of the file was left out, the true line number is unknown, so lines are
        // numbered from the end: of 3 lines, the last (i = 2) is 1.
        log_line(QStringLiteral("[DtcHistory] ⚠️ Skipped %1 line %2 of %3: %4")
                     .arg(partial ? QStringLiteral("partial") : QStringLiteral("damaged"))
                     .arg(cut ? QStringLiteral("(from the end) %1").arg(lines.size() - i) : QString::number(i + 1),
                          path, why));
      }
      continue;
    }
    items->push_back(HistoryItem{entry.time, entry.event, entry.vin, count, line});
  }
  if (damaged > MAX_DAMAGE_LOGS)
    log_line(QStringLiteral("[DtcHistory] ⚠️ Skipped %1 more damaged lines of %2")
                 .arg(damaged - MAX_DAMAGE_LOGS)
                 .arg(path));
}

}  // namespace

const char* dtc_event_text(DtcEvent event) { return event == DtcEvent::Clear ? "clear" : "read"; }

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
    // Unlike the two texts above, the engine type is taken only from a JSON text; a number gives
    // no value.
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
  // Drops the milliseconds, which the line cannot hold. same_entry() compares times exactly, so an
  // entry stamped 05:12:44.789 would never match its own line read back as 05:12:44.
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

QByteArray history_line(const DtcHistoryEntry& entry, qsizetype max_bytes) {
  const qsizetype total = entry.code_count();
  std::string text = line_text(entry, total);
  if (static_cast<qsizetype>(text.size()) <= max_bytes) return QByteArray::fromStdString(text);
  // The most codes that fit: the line grows with every code kept.
  qsizetype lo = 0, hi = total - 1;
  std::string best = line_text(entry, 0);
  // A binary search over the number of codes. With 5 codes of which 2 fit: mid 2 fits, so lo = 3;
  // mid 3 does not, so hi = 2; the loop ends and hi is the number kept. If no count fits, hi ends
  // at -1 and best is still the line without codes.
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
  DtcHistoryEntry e;
  qsizetype count = 0;
  if (!parse_line(line, &e, true, &count, error)) return std::nullopt;
  return e;
}

// Parses the line on each call, so keep the result when it is needed more than once.
DtcHistoryEntry HistoryItem::entry() const {
  auto e = parse_history_line(line);
  // The line was read back once already; an item made by hand may hold none.
  if (e) return *e;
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

namespace {

// An absent VIN and a blank one give the same empty key, so an unknown vehicle matches only an
// unknown one.
QString vin_key(const std::optional<QString>& vin) { return vin ? vin->trimmed() : QString(); }

bool same_entry(const HistoryItem& item, const DtcHistoryEntry& e) {
  // The cheap fields are compared first, so that a search through thousands of items parses only
  // the lines that could be the one wanted.
  if (item.event != e.event || item.time != e.time || vin_key(item.vin) != vin_key(e.vin) ||
      item.code_count != e.code_count())
    return false;
  const DtcHistoryEntry full = item.entry();
  return full.stored == e.stored && full.pending == e.pending && full.permanent == e.permanent;
}

}  // namespace

std::optional<DtcHistoryEntry> first_read_after(const std::vector<HistoryItem>& newest_first,
                                                const DtcHistoryEntry& clearing) {
  const QString vin = vin_key(clearing.vin);
  const auto is_read_of_vin = [&](const HistoryItem& item) {
    return item.event == DtcEvent::Read && vin_key(item.vin) == vin;
  };
  // The file's order is the order of events, whatever the clock did meanwhile.
  const auto at = std::find_if(newest_first.begin(), newest_first.end(),
                               [&](const HistoryItem& item) { return same_entry(item, clearing); });
  if (at != newest_first.end()) {
    // The reverse iterator starts at the item just before the clearing, the next newer one, and
    // walks towards the newest. In the order read C, read B, clearing, read A it returns read B.
    for (auto it = std::make_reverse_iterator(at); it != newest_first.rend(); ++it)
      if (is_read_of_vin(*it)) return it->entry();
    return std::nullopt;
  }
  // Without the clearing's place in the list only the clock is left. Walking from the oldest gives
  // the earliest read stamped strictly later; one in the same second does not count.
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it)
    if (is_read_of_vin(*it) && it->time > clearing.time) return it->entry();
  return std::nullopt;
}

DtcHistory::DtcHistory(const DevicePaths& paths, QObject* parent) : DtcHistory(paths, Limits{}, parent) {}

DtcHistory::DtcHistory(const DevicePaths& paths, Limits limits, QObject* parent)
    : QObject(parent), paths_(paths), limits_(limits) {}

QString history_current_path(const QString& dir) { return dir + QStringLiteral("/dtc-history.jsonl"); }
QString history_rotated_path(const QString& dir) { return dir + QStringLiteral("/dtc-history.1.jsonl"); }

std::vector<HistoryItem> read_history(const QString& dir, qint64 max_file_bytes, int max_items) {
  std::vector<HistoryItem> items;
  // The current file comes first, as its lines are the newer ones; the other order would break the
  // newest-first list. A missing file is normal and is not logged, and one that cannot be read
  // does not stop the other.
  for (const QString& path : {history_current_path(dir), history_rotated_path(dir)}) {
    if (static_cast<int>(items.size()) >= max_items) break;
    if (!QFile::exists(path)) continue;
    QByteArray text;
    bool cut = false;
    QString why;
    if (!read_tail(path, max_file_bytes, &text, &cut, &why)) {
      log_line(QStringLiteral("[DtcHistory] ❌ Cannot read %1: %2").arg(path, why));
      continue;
    }
    collect_items(path, text, cut, max_items, &items);
  }
  return items;
}

// ---------------------------------------------------------------- DtcHistory

QString DtcHistory::current_path() const { return history_current_path(paths_.history_dir); }
QString DtcHistory::rotated_path() const { return history_rotated_path(paths_.history_dir); }

// The identity is read from the device files anew for each event, so it follows a change of
// vehicle. A failure is logged here and its reason passed on.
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
  const qsizetype n = entry.code_count();
  log_line(QStringLiteral("[DtcHistory] ✅ Recorded %1 with %2 %3")
               .arg(QString::fromLatin1(dtc_event_text(event)))
               .arg(n)
               .arg(n == 1 ? QStringLiteral("code") : QStringLiteral("codes")));
  return true;
}

// The first `size` bytes only: what another writer adds meanwhile is not waited for.
bool DtcHistory::count_lines(int fd, qint64 size, QString* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set_error(error, errno_text());
    return false;
  }
  qint64 count = 0;
  char last = '\n';
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (qint64 at = 0; at < size;) {
    const ssize_t n = ::pread(fd, block.data(), static_cast<size_t>(std::min<qint64>(block.size(), size - at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(error, QStringLiteral("cannot read %1: %2").arg(current_path(), errno_text()));
      return false;
    }
    if (n == 0) break;
    // Counts line breaks block by block. For "a", "b" and an unended "c" that is 2, and the
    // fragment adds 1.
    count += std::count(block.constData(), block.constData() + n, '\n');
    last = block.constData()[n - 1];
    at += n;
  }
  // A fragment left by a crash is ended by the next append and counts as a line.
  lines_ = count + (last != '\n' ? 1 : 0);
  // The count belongs to this very file. append() compares both numbers with the file it has
  // opened and counts again when either differs.
  counted_dev_ = st.st_dev;
  counted_ino_ = st.st_ino;
  return true;
}

bool DtcHistory::rotate(QString* error) {
  // The rename replaces an older rotated file in one step, so at no time is the current file's
  // content without a name.
  if (::rename(QFile::encodeName(current_path()).constData(), QFile::encodeName(rotated_path()).constData()) != 0) {
    set_error(error, QStringLiteral("cannot rename %1: %2").arg(current_path(), errno_text()));
    return false;
  }
  fsync_dir(paths_.history_dir);
  // The next file has not been counted yet; -1 makes append() count it after opening.
  lines_ = -1;
  log_line(QStringLiteral("[DtcHistory] 🔄 Started a new history file; the older lines are in %1").arg(rotated_path()));
  return true;
}

void DtcHistory::set_unsaved(const QString& reason) {
  // A failure that repeats with the same reason signals once, and a success after a success
  // signals nothing.
  if (reason == unsaved_) return;
  unsaved_ = reason;
  emit unsaved_changed(unsaved_);
}

bool DtcHistory::append(const DtcHistoryEntry& entry, QString* error) {
  const QByteArray line = history_line(entry, limits_.max_line_bytes);
  // Every way to fail goes through here, so the line is still signalled. The reason is stored
  // before that, so that a slot called directly already finds it in unsaved_reason().
  auto fail = [&](const QString& why) {
    set_error(error, why);
    set_unsaved(why);
    emit recorded(line);
    return false;
  };
  if (!QDir().mkpath(paths_.history_dir)) {
    const QFileInfo dir(paths_.history_dir);
    return fail(dir.exists() && !dir.isDir() ? QStringLiteral("%1 is not a folder").arg(paths_.history_dir)
                                             : QStringLiteral("cannot create %1").arg(paths_.history_dir));
  }
  const QByteArray path = QFile::encodeName(current_path());

  // Runs at most twice: the first pass may find the file full and rotate it, the second opens a
  // new one and writes whatever the bounds say. A bound smaller than a single line therefore
  // cannot cause endless rotation.
  for (int attempt = 0;; ++attempt) {
    // Reading is needed too, for the line count and the last byte. O_APPEND puts each write at the
    // end of the file as it is at that moment.
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0 && errno == ELOOP) return fail(QStringLiteral("%1 is a symbolic link").arg(current_path()));
    if (fd < 0) return fail(QStringLiteral("cannot open %1: %2").arg(current_path(), errno_text()));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(QStringLiteral("%1 is not a regular file").arg(current_path()));
    }
    const qint64 size = st.st_size;
    // Past the byte bound the file is full whatever its lines, and counting them
    // would read all of it (a sparse file of gigabytes costs no disk).
    if (size > limits_.max_file_bytes) {
      // An unknown count cannot make the file full by lines, but the byte test below does so for
      // any file of this size.
      lines_ = -1;
    } else if (lines_ < 0 || st.st_dev != counted_dev_ || st.st_ino != counted_ino_) {
      QString why;
      if (!count_lines(fd, size, &why)) {
        ::close(fd);
        return fail(why);
      }
    }
    char last = '\n';
    // An empty file, or a last byte that cannot be read, is taken as properly ended.
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    if (last != '\n') bytes += '\n';  // a crash left a fragment: this line stands alone
    bytes += line;
    bytes += '\n';

    // With the 4194304 byte bound, a file of 4194000 bytes and 401 bytes to add make 4194401, so
    // the file is rotated first. An empty file is never full by bytes, as renaming it would gain
    // no room.
    const bool full = lines_ >= limits_.max_lines || (size > 0 && size + bytes.size() > limits_.max_file_bytes);
    if (full && attempt == 0) {
      ::close(fd);
      QString why;
      if (!rotate(&why)) return fail(why);
      continue;
    }

    if (write_all(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
      // Taken before the truncate and close below, which may overwrite errno.
      const QString why = errno_text();
      // What made it to the file would glue itself to the next line: take it back.
      if (::ftruncate(fd, size) == 0) ::fsync(fd);
      ::close(fd);
      return fail(QStringLiteral("cannot write %1: %2").arg(current_path(), why));
    }
    if (::close(fd) != 0) return fail(QStringLiteral("cannot close %1: %2").arg(current_path(), errno_text()));
    if (size == 0) fsync_dir(paths_.history_dir);  // a new file: make its name durable too
    // One more is right even after a fragment, since count_lines() has already counted that as a
    // line. A count of -1 stays unknown.
    if (lines_ >= 0) ++lines_;
    set_unsaved(QString());
    emit recorded(line);
    return true;
  }
}

std::vector<HistoryItem> DtcHistory::read() const {
  // Twice the bound leaves room for a file that has grown past it, while the read stays limited.
  return read_history(paths_.history_dir, 2 * limits_.max_file_bytes, limits_.max_read_items);
}

std::optional<DtcHistoryEntry> DtcHistory::first_read_after(const DtcHistoryEntry& clearing) const {
  return diag::first_read_after(read(), clearing);
}

}  // namespace diag
