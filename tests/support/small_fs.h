#pragma once
// A tiny tmpfs mounted on a temporary directory, for tests that need a write to
// really fail (a full disk) even when they run as root. Mounting needs root; when
// it fails the test should QSKIP.
#include <QString>
#include <QTemporaryDir>

namespace diag::test {

class SmallFilesystem {
 public:
  explicit SmallFilesystem(int kib = 64);
  ~SmallFilesystem();
  bool mounted() const { return mounted_; }
  QString path() const { return dir_.path(); }
  // Fills the remaining space with a filler file so that the next write fails.
  void fill();
  // Remounts it read-only: every write fails with EROFS.
  bool make_read_only();
  // Remounts it read-only (or writable again); false when that failed.
  bool set_read_only(bool read_only);

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

}  // namespace diag::test
