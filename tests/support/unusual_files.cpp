/*
 * Creates and recognises file-system entries that a reader of device files has to refuse, and
 * wakes readers blocked on a FIFO. Placing, checking and the refusal text all rest on the same
 * kinds and on MAX_DEVICE_FILE_BYTES, so they have to change together. FifoWatch runs a thread
 * from construction to destruction and shares only an atomic stop flag and an atomic counter with
 * it.
 */
#include "support/unusual_files.h"

#include "settings/config_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <vector>

namespace diag::test {

const char* special_file_name(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo: return "FIFO";
    case SpecialFile::DevZero: return "link to /dev/zero";
    case SpecialFile::Oversized: return "oversized";
  }
  return "?";
}

QString special_file_refusal(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo: return QStringLiteral("is not a regular file but a FIFO");
    case SpecialFile::DevZero: return QStringLiteral("is not a regular file but a character device");
    case SpecialFile::Oversized: return QStringLiteral("is larger than %1 bytes").arg(MAX_DEVICE_FILE_BYTES);
  }
  return QString();
}

bool place_special_file(const QString& path, SpecialFile kind) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // The old entry goes first: mkfifo and symlink fail on an existing name, and open would follow
  // an old link or block on an old FIFO.
  const QByteArray name = QFile::encodeName(path);
  ::unlink(name.constData());
  switch (kind) {
    case SpecialFile::Fifo: return ::mkfifo(name.constData(), 0644) == 0;
    case SpecialFile::DevZero: return ::symlink("/dev/zero", name.constData()) == 0;
    case SpecialFile::Oversized: {
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      // Grows the empty file without writing data, to one byte over the bound: the smallest size
      // that is too large.
      const bool ok = ::ftruncate(fd, MAX_DEVICE_FILE_BYTES + 1) == 0;
      ::close(fd);
      return ok;
    }
  }
  return false;
}

bool special_file_in_place(const QString& path, SpecialFile kind) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // lstat looks at the link itself; stat would report the device behind it.
  if (::lstat(name.constData(), &st) != 0) return false;
  switch (kind) {
    case SpecialFile::Fifo: return S_ISFIFO(st.st_mode);
    case SpecialFile::DevZero:
      return S_ISLNK(st.st_mode) && QFileInfo(path).symLinkTarget() == QStringLiteral("/dev/zero");
    case SpecialFile::Oversized: return S_ISREG(st.st_mode) && st.st_size == MAX_DEVICE_FILE_BYTES + 1;
  }
  return false;
}

FifoWatch::FifoWatch(const QStringList& fifos) {
  std::vector<QByteArray> names;
  for (const QString& f : fifos) names.push_back(QFile::encodeName(f));
  thread_ = std::thread([this, names] {
    while (!stop_.load()) {
      for (const QByteArray& name : names) {
        // Without O_NONBLOCK this open would wait for a reader, and the destructor's join could
        // hang.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          // Counts successful opens, not readers: one that stays for several rounds counts several
          // times.
          ++opened_;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

FifoWatch::~FifoWatch() {
  // Must come before the join, since the loop ends only on this flag.
  stop_ = true;
  thread_.join();
}

}  // namespace diag::test
