/*
 * Picks a removable medium from the mount table and writes files under names not yet in use. Both
 * writers hand a fill callback to one shared routine, which creates the hidden temporary, runs the
 * callback, syncs, closes and only then renames. Failures travel as errno values up to that
 * routine, which turns them into the error text and removes the temporary. Choosing a medium and
 * writing to it are separate calls, joined only by the directory the caller passes on.
 */
#include "common/medium_copy.h"

#include "common/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstdio>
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
    // An escape needs three characters after the backslash: "\040" is octal for 32, a blank. A
    // shorter tail or digits that are not octal are kept as they stand, and so is "\777", which is
    // 511 and no byte.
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

// Renames `from` to `to` unless `to` exists (a link too); false with errno set,
// EEXIST when the name is taken.
bool rename_to_new_name(const QByteArray& from, const QByteArray& to) {
  // With RENAME_NOREPLACE the kernel checks and renames in one step, so a file that appears
  // meanwhile is not overwritten.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A filesystem that cannot refuse by itself: look first.
  struct stat st {};
  if (::lstat(to.constData(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT shows that the name is free; after any other lstat failure the rename is not
  // tried.
  if (errno != ENOENT) return false;
  return ::rename(from.constData(), to.constData()) == 0;
}

// Has `fill` write the temporary (0 or the errno of its failure), syncs it, then
// gives it the first free name.
QString write_aside(const QString& dir, const QString& stem, const QString& suffix,
                    const std::function<int(int fd)>& fill, QString* error) {
  const QString first = dir + QLatin1Char('/') + stem + suffix;
  // The temporary lies in the target directory because rename cannot cross filesystems, and the
  // X's come last because mkostemp requires them at the end.
  QByteArray temporary = QFile::encodeName(dir + QStringLiteral("/.") + stem + suffix + QStringLiteral(".XXXXXX"));
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = QStringLiteral("cannot create %1: %2").arg(first, errno_text(errno));
    return QString();
  }
  ::fchmod(fd, 0640);
  // The errno value arrives as an argument, taken before unlink can change errno.
  auto fail = [&](const QString& what, const QString& path, int err) {
    *error = QStringLiteral("%1 %2: %3").arg(what, path, errno_text(err));
    ::unlink(temporary.constData());
    return QString();
  };
  int err = fill(fd);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // The descriptor is closed even after a failure, and the first error is the one reported. A
  // failing close counts too, since some filesystems report a lost write only there.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail(QStringLiteral("cannot write"), first, err);
  for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
    // For stem "report" and suffix ".pdf" the names tried are report.pdf, report-2.pdf and so on
    // up to report-100.pdf.
    const QString path = n > 1 ? dir + QLatin1Char('/') + stem + QStringLiteral("-%1").arg(n) + suffix : first;
    if (rename_to_new_name(temporary, QFile::encodeName(path))) {
      fsync_dir(dir);
      return path;
    }
    // Only a taken name leads to the next number; another error would not go away under a
    // different name.
    if (errno != EEXIST) return fail(QStringLiteral("cannot create"), path, errno);
  }
  ::unlink(temporary.constData());
  *error = QStringLiteral("every name for %1 in %2 is taken").arg(stem + suffix, dir);
  return QString();
}

}  // namespace

Medium choose_medium(const QByteArray& mount_table, const QString& media_dir) {
  // The closing slash keeps a sibling out: with "/media" as the folder, "/media2/usb" does not
  // match.
  const QString root = QDir::cleanPath(media_dir) + QLatin1Char('/');
  Medium read_only;
  for (const QByteArray& line : mount_table.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4) continue;
    // Unescaping comes after the split, so a blank inside a mount point's name does not break the
    // field in two.
    const QString mount_point = QDir::cleanPath(unescape_mount_field(fields[1]));
    if (!mount_point.startsWith(root) || mount_point.size() <= root.size()) continue;
    if (!QFileInfo(mount_point).isDir()) continue;
    bool ro = fields[3].split(',').contains("ro");
    if (!ro) {
      if (::access(QFile::encodeName(mount_point).constData(), W_OK) == 0) return {mount_point, false};
      // A table entry without "ro" may still refuse writes: EROFS makes it a read-only candidate,
      // while any other refusal, such as missing permission, drops it.
      ro = errno == EROFS;
    }
    // Only the first read-only medium is remembered, and the loop goes on because a later writable
    // one wins over it.
    if (ro && read_only.path.isEmpty()) read_only = {mount_point, true};
  }
  return read_only;
}

QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir) {
  const Medium m = choose_medium(mount_table, media_dir);
  return m.read_only ? QString() : m.path;
}

Medium find_medium(const QString& mounts_path, const QString& media_dir, QString* error) {
  QFile mounts(mounts_path);
  if (!mounts.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot read the mount table %1: %2").arg(mounts_path, mounts.errorString());
    return {};
  }
  return choose_medium(mounts.read(MAX_MOUNT_TABLE_BYTES), media_dir);
}

QString write_new_file(const QString& dir, const QString& stem, const QString& suffix, const QByteArray& bytes,
                       QString* error) {
  return write_aside(
      dir, stem, suffix, [&](int fd) { return write_all(fd, bytes.constData(), static_cast<size_t>(bytes.size())); },
      error);
}

QString copy_to_new_file(const QString& source, const QString& dir, QString* error, const std::atomic<bool>* cancel) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // The type is checked on the open descriptor, so the file examined is the one that gets copied,
  // even if the path is replaced in between.
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = QStringLiteral("cannot read %1: %2").arg(source, errno_text(in < 0 ? errno : EINVAL));
    if (in >= 0) ::close(in);
    return QString();
  }
  const QFileInfo info(source);
  // Only the part after the last dot is the suffix: "log.tar.gz" splits into "log.tar" and ".gz",
  // so its second copy is "log.tar-2.gz".
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString stem = info.fileName().left(info.fileName().size() - suffix.size());
  std::vector<char> chunk(COPY_CHUNK);
  const QString path = write_aside(
      dir, stem, suffix,
      [&](int out) {
        for (;;) {
          // Checked before each chunk, so at most one more chunk of 64 KiB is copied after a
          // cancel. ECANCELED then takes the same path as a write error, which removes the
          // temporary.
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
