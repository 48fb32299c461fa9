/*
 * Mounts a size-limited tmpfs over a temporary directory and lets a test fill it or switch it to
 * read-only. mounted_ records whether the mount worked, and the remounts and the unmount depend on
 * it.
 */
#include "support/small_fs.h"

#include <QFile>
#include <QProcess>

#include <sys/mount.h>

namespace diag::test {

SmallFilesystem::SmallFilesystem(int kib) {
  const QByteArray target = QFile::encodeName(dir_.path());
  const QByteArray opts = QByteArray("size=") + QByteArray::number(kib) + "k";
  mounted_ = ::mount("tmpfs", target.constData(), "tmpfs", 0, opts.constData()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
  // Runs before dir_ is destroyed, so the directory is no longer a mount point when it is removed.
  // MNT_DETACH lets the unmount succeed even with files still open.
  if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool SmallFilesystem::make_read_only() {
  return mounted_ &&
         ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallFilesystem::set_read_only(bool read_only) {
  // Without MS_RDONLY the remount makes the filesystem writable again.
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  return mounted_ && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", flags, nullptr) == 0;
}

void SmallFilesystem::fill() {
  QFile f(dir_.path() + "/filler");
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QByteArray block(4096, 'x');
  // Flushed each time because QFile buffers: a full disk may show only when the buffer is written
  // out.
  while (f.write(block) == block.size() && f.flush()) {
  }
  // Byte by byte to use the last partial block too.
  while (f.write("x", 1) == 1 && f.flush()) {
  }
}

}  // namespace diag::test
