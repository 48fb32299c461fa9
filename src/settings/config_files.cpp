#include "settings/config_files.h"

#include "common/file_io.h"
#include "common/json_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace diag {
namespace {

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

void set_error(QString* error, const QString& text) {
  if (error) *error = text;
}

QString kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a directory");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("of an unknown kind");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<QByteArray> read_device_file(const QString& path, qint64 max_bytes, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  auto refuse = [&](const QString& text) -> std::optional<QByteArray> {
    set_error(error, text);
    return std::nullopt;
  };
  auto not_regular = [&](mode_t mode) {
    return refuse(QStringLiteral("%1 is not a regular file but %2").arg(path, kind_of_file(mode)));
  };
  auto too_large = [&] { return refuse(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(max_bytes)); };

  // A look first, so that a device node is not even opened (opening one can act
  // on the device).
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) return refuse(QStringLiteral("cannot open %1: %2").arg(path, errno_text()));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  // The path may change between the look and the open: the open never waits (a
  // FIFO would block it for good) and the opened descriptor is what counts.
  const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return refuse(QStringLiteral("cannot open %1: %2").arg(path, errno_text()));
  if (::fstat(fd.get(), &st) != 0) return refuse(QStringLiteral("cannot read %1: %2").arg(path, errno_text()));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  if (st.st_size > max_bytes) return too_large();

  // The size is only a hint (a file may grow while it is read, and some report
  // none): the bound holds for what is read.
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(st.st_size) + 1);
  constexpr qsizetype CHUNK = 64 * 1024;
  while (true) {
    if (bytes.size() > max_bytes) return too_large();
    const qsizetype used = bytes.size();
    const qsizetype room = std::min<qint64>(CHUNK, max_bytes + 1 - used);
    // Grown by doubling, so that a file that reports no size costs no more.
    if (used + room > bytes.capacity())
      bytes.reserve(std::min<qint64>(std::max(2 * bytes.capacity(), used + room), max_bytes + 1));
    bytes.resize(used + room);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, static_cast<size_t>(room));
    if (n < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (n < 0) return refuse(QStringLiteral("cannot read %1: %2").arg(path, errno_text()));
    bytes.resize(used + n);
    if (n == 0) return bytes;
  }
}

namespace {

std::optional<Json> read_json_file_within(const QString& path, qint64 max_bytes, QString* error) {
  const std::optional<QByteArray> read = read_device_file(path, max_bytes, error);
  if (!read) return std::nullopt;
  const QByteArray& bytes = *read;
  if (!json_depth_within(bytes.constData(), bytes.constData() + bytes.size())) {
    set_error(error, QStringLiteral("%1 is nested too deeply").arg(path));
    return std::nullopt;
  }
  std::optional<Json> v = parse_json_file(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!v) {
    set_error(error, QStringLiteral("%1 is not valid JSON").arg(path));
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<Json> read_json_file(const QString& path, QString* error) {
  return read_json_file_within(path, MAX_DEVICE_FILE_BYTES, error);
}

std::optional<Json> read_json_object(const QString& path, QString* error) {
  auto v = read_json_file(path, error);
  if (v && !v->is_object()) {
    set_error(error, QStringLiteral("%1 does not hold a JSON object").arg(path));
    return std::nullopt;
  }
  return v;
}

// A writer killed between creating its temporary file and the rename leaves that
// file behind; the next write of the same file clears such leftovers so they do
// not pile up after crashes or power cuts. Only this process writes the file.
void remove_stale_temporaries(const QFileInfo& info) {
  QDir dir(info.absolutePath());
  const QString pattern = QLatin1Char('.') + info.fileName() + QStringLiteral(".??????");
  for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) dir.remove(name);
}

namespace {

// Links are followed as the kernel does (40 hops at most, then ELOOP).
constexpr int MAX_LINK_HOPS = 40;

// The file that a write of `path` replaces. A device may keep config.json as a
// symbolic link (to a partition that survives updates, say): the file at the end
// of the chain of links is replaced, in its own directory, so every link of the
// chain stays as it was. A dangling link's target is created, as opening the
// link for writing would.
struct WriteTarget {
  QString path;
  bool exists = false;
  struct stat st {};  // of the existing file
};

std::optional<WriteTarget> write_target(const QString& path, QString* error) {
  QString current = path;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    const QByteArray name = QFile::encodeName(current);
    WriteTarget found{current, true, {}};
    if (::lstat(name.constData(), &found.st) != 0) {
      if (errno == ENOENT) return WriteTarget{current, false, {}};
      set_error(error, QStringLiteral("cannot look at %1: %2").arg(current, errno_text()));
      return std::nullopt;
    }
    if (!S_ISLNK(found.st.st_mode)) return found;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(name.constData(), link, sizeof link);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) {
      set_error(error, QStringLiteral("cannot read the link %1: %2")
                           .arg(current, n < 0 ? errno_text() : QStringLiteral("too long")));
      return std::nullopt;
    }
    const QString target = QFile::decodeName(QByteArray(link, static_cast<qsizetype>(n)));
    // A relative target counts from the link's directory. The text is not cleaned
    // up: "dir/../x" must mean what the kernel makes of it.
    current = target.startsWith(QLatin1Char('/')) ? target : QFileInfo(current).path() + QLatin1Char('/') + target;
  }
  set_error(error, QStringLiteral("cannot replace %1: too many levels of symbolic links").arg(path));
  return std::nullopt;
}

// The old file's owner and group go to its replacement where this process may
// give them: root may give any; another user may still keep the group when it
// belongs to it. Otherwise the replacement is the writer's, as any new file.
void keep_owner(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (errno != EPERM) return;
  // A group it does not belong to stays the writer's: nothing more to do then.
  [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

}  // namespace

bool write_file_atomic(const QString& path, const std::string& bytes, QString* error) {
  const std::optional<WriteTarget> target = write_target(path, error);
  if (!target) return false;
  const bool exists = target->exists;
  const struct stat& st = target->st;
  if (exists && !S_ISREG(st.st_mode)) {
    set_error(error, QStringLiteral("cannot replace %1: %2 is not a regular file but %3")
                         .arg(path, target->path, kind_of_file(st.st_mode)));
    return false;
  }
  const QFileInfo info(target->path);
  const QString dir = info.absolutePath();
  remove_stale_temporaries(info);
  const QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  std::string tmp_name(tmpl.constData(), static_cast<size_t>(tmpl.size()));
  const int fd = ::mkstemp(tmp_name.data());
  if (fd < 0) {
    set_error(error, QStringLiteral("cannot create a temporary file in %1: %2").arg(dir, errno_text()));
    return false;
  }
  auto fail = [&](const QString& what) {
    const QString why = errno_text();
    ::unlink(tmp_name.c_str());
    set_error(error, QStringLiteral("%1 %2: %3").arg(what, path, why));
    return false;
  };
  // Keep what readers of the file rely on: its owner and its permissions (mkstemp
  // creates 0600). The owner first: a change of owner clears set-id bits.
  if (exists) keep_owner(fd, st);
  ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
  if (write_all(fd, bytes.data(), bytes.size()) != 0) {
    ::close(fd);
    return fail(QStringLiteral("cannot write"));
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail(QStringLiteral("cannot flush"));
  }
  if (::close(fd) != 0) return fail(QStringLiteral("cannot close"));
  if (::rename(tmp_name.c_str(), QFile::encodeName(target->path).constData()) != 0)
    return fail(QStringLiteral("cannot replace"));
  fsync_dir(dir);
  return true;
}

bool modify_json_file(const QString& path, int indent, const std::function<bool(Json&)>& change, QString* error) {
  auto v = read_json_object(path, error);
  if (!v) return false;
  if (!change(*v)) {
    set_error(error, QStringLiteral("nothing written to %1").arg(path));
    return false;
  }
  return write_file_atomic(path, to_file(*v, indent), error);
}

std::string engine_type(const Json& config) { return text_member(object_member(config, "can_port"), "Engine_type"); }

Json live_sensor_entries(const Json& config) { return array_member(object_member(config, "live_page"), "sensors"); }

Json engine_sensor_entries(const Json& config) {
  const std::string make = engine_type(config);
  if (make.empty()) return Json::array();
  return array_member(object_member(config, make.c_str()), "sensors");
}

Json ecu_info_object(const Json& ecu_info) { return object_member(ecu_info, "ECU_INFO"); }

std::vector<std::pair<std::string, Json>> live_pids(const Json& ecu_info) {
  std::vector<std::pair<std::string, Json>> out;
  const Json pids = object_member(ecu_info, "LIVE_PIDS");
  for (auto it = pids.begin(); it != pids.end(); ++it) out.emplace_back(it.key(), it.value());
  return out;
}

std::string software_version(const QString& version_path) {
  const auto v = read_json_object(version_path);
  if (!v) return "N/A";
  return text_member(*v, "SVER", "N/A");
}

LoginRecord read_login(const QString& log_path, QString* error) {
  LoginRecord r;
  const auto v = read_json_object(log_path, error);
  if (!v) return r;
  r.usr = text_member(*v, "usr");
  r.pss = text_member(*v, "pss");
  return r;
}

bool read_workshop(const QString& path, WorkshopDetails* out, QString* error) {
  *out = WorkshopDetails{};
  // Absent is the usual case (a device without a workshop's details), not a fault.
  if (!QFileInfo::exists(path)) return true;
  const auto v = read_json_file_within(path, MAX_WORKSHOP_FILE_BYTES, error);
  if (!v) return false;
  if (!v->is_object()) {
    set_error(error, QStringLiteral("%1 does not hold a JSON object").arg(path));
    return false;
  }
  WorkshopDetails found;
  for (const auto& [key, text] :
       {std::pair{"name", &found.name}, {"address", &found.address}, {"phone", &found.phone}}) {
    const auto it = v->find(key);
    if (it == v->end() || it->is_null()) continue;
    if (!it->is_string()) {
      set_error(error, QStringLiteral("%1: \"%2\" is not a text").arg(path, QString::fromLatin1(key)));
      return false;
    }
    *text = QString::fromStdString(it->get<std::string>());
  }
  *out = found;
  return true;
}

}  // namespace diag
