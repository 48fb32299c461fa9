#include "common/medium_copy.h"

#include "common/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag {
namespace {

constexpr qint64 MAX_MOUNT_TABLE_BYTES = 1024 * 1024;
constexpr int MAX_NAME_TRIES = 100;
constexpr size_t COPY_CHUNK = 64 * 1024;

QString errno_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A mount table field: blanks and backslashes are written as octal escapes.
QString unescape_mount_field(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int c = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok && c >= 0 && c < 256) {
        out += static_cast<char>(c);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return QFile::decodeName(out);
}

// Creates a new file and has `fill` write it: 0 or the errno of the failure.
QString make_new_file(const QString& dir, const QString& stem, const QString& suffix,
                      const std::function<int(int fd)>& fill, QString* error) {
  for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
    const QString path = dir + QLatin1Char('/') + stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + suffix;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *error = QStringLiteral("cannot create %1: %2").arg(path, errno_text(errno));
      return QString();
    }
    int err = fill(fd);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
      *error = QStringLiteral("cannot write %1: %2").arg(path, errno_text(err));
      ::unlink(name.constData());
      return QString();
    }
    fsync_dir(dir);
    return path;
  }
  *error = QStringLiteral("every name for %1 in %2 is taken").arg(stem + suffix, dir);
  return QString();
}

}  // namespace

QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir) {
  const QString root = QDir::cleanPath(media_dir) + QLatin1Char('/');
  for (const QByteArray& line : mount_table.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4) continue;
    const QString mount_point = QDir::cleanPath(unescape_mount_field(fields[1]));
    if (!mount_point.startsWith(root) || mount_point.size() <= root.size()) continue;
    if (fields[3].split(',').contains("ro")) continue;
    const QFileInfo info(mount_point);
    if (!info.isDir() || ::access(QFile::encodeName(mount_point).constData(), W_OK) != 0) continue;
    return mount_point;
  }
  return QString();
}

QString find_writable_medium(const QString& mounts_path, const QString& media_dir, QString* error) {
  QFile mounts(mounts_path);
  if (!mounts.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the mount table %1: %2").arg(mounts_path, mounts.errorString());
    return QString();
  }
  return first_writable_medium(mounts.read(MAX_MOUNT_TABLE_BYTES), media_dir);
}

QString write_new_file(const QString& dir, const QString& stem, const QString& suffix, const QByteArray& bytes,
                       QString* error) {
  return make_new_file(
      dir, stem, suffix, [&](int fd) { return write_all(fd, bytes.constData(), static_cast<size_t>(bytes.size())); },
      error);
}

QString copy_to_new_file(const QString& source, const QString& dir, QString* error, const std::atomic<bool>* cancel) {
  const QByteArray from = QFile::encodeName(source);
  const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = QStringLiteral("cannot read %1: %2").arg(source, in < 0 ? errno_text(errno) : errno_text(EINVAL));
    if (in >= 0) ::close(in);
    return QString();
  }
  const QFileInfo info(source);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString stem = info.fileName().left(info.fileName().size() - suffix.size());
  std::vector<char> chunk(COPY_CHUNK);
  const QString path = make_new_file(
      dir, stem, suffix,
      [&](int out) {
        for (;;) {
          if (cancel && cancel->load()) return ECANCELED;
          const ssize_t got = ::read(in, chunk.data(), chunk.size());
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return errno;
          if (got == 0) return 0;
          if (const int err = write_all(out, chunk.data(), static_cast<size_t>(got)); err != 0) return err;
        }
      },
      error);
  ::close(in);
  return path;
}

}  // namespace diag
