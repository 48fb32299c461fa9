#include "settings/config_files.h"

#include "bus/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void set_error(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

std::optional<Json> read_json_file(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    return std::nullopt;
  }
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return std::nullopt;
  }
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

bool write_file_atomic(const QString& path, const std::string& bytes, QString* error) {
  const QFileInfo info(path);
  const QString dir = info.absolutePath();
  remove_stale_temporaries(info);
  const QByteArray tmpl = QFile::encodeName(dir + "/." + info.fileName() + ".XXXXXX");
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
  // Keep the permissions a reader expects (mkstemp creates 0600).
  struct stat st {};
  const mode_t mode = (::stat(QFile::encodeName(path).constData(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  if (!write_all(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    return fail(QStringLiteral("cannot write"));
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail(QStringLiteral("cannot flush"));
  }
  if (::close(fd) != 0) return fail(QStringLiteral("cannot close"));
  if (::rename(tmp_name.c_str(), QFile::encodeName(path).constData()) != 0) return fail(QStringLiteral("cannot replace"));
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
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

Json object_member(const Json& obj, const char* key) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_object()) return *it;
  }
  return Json::object();
}

Json array_member(const Json& obj, const char* key) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_array()) return *it;
  }
  return Json::array();
}

std::string text_member(const Json& obj, const char* key, const std::string& fallback) {
  return msg::text_field(obj, key).value_or(fallback);
}

long long int_member(const Json& obj, const char* key, long long fallback) {
  return msg::int_field(obj, key).value_or(fallback);
}

long long flag_member(const Json& obj, const char* key, long long fallback) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_boolean()) return it->get<bool>() ? 1 : 0;
  }
  return int_member(obj, key, fallback);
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

}  // namespace diag
