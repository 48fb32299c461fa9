/*
 * Writes whole buffers and syncs directories, reporting failures by return value; syncing a file
 * alone need not make its directory entry durable.
 */
#include "common/file_io.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace diag {

int write_all(int fd, const char* data, size_t size, size_t* written) {
  size_t done = 0;
  int err = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n == 0 ? ENOSPC : errno;
      break;
    }
    // After 3 of 10 bytes, the next call writes 7 from data + 3.
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  if (err != 0) errno = err;
  return err;
}

bool fsync_dir(const QString& dir) {
  const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  const bool synced = ::fsync(dfd) == 0;
  ::close(dfd);
  return synced;
}

}  // namespace diag
