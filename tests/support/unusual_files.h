#pragma once
// What a device file can turn out to be besides a file: a FIFO (an open for
// reading blocks until a writer comes), a link to /dev/zero (never ends) or a
// sparse file beyond the readers' bound (takes no space on the disk).
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

namespace diag::test {

enum class SpecialFile { Fifo, DevZero, Oversized };

const char* special_file_name(SpecialFile kind);  // for row names
// The reason a reader gives for refusing it (a part of its error text).
QString special_file_refusal(SpecialFile kind);

// Puts `kind` at `path` in place of whatever is there.
bool place_special_file(const QString& path, SpecialFile kind);
// Whether `kind` is still at `path` as place_special_file left it.
bool special_file_in_place(const QString& path, SpecialFile kind);

// Notices readers of FIFOs: a thread tries every few milliseconds to open each
// FIFO for writing without blocking, which succeeds only while a reader has it
// open. Closing again at once lets a reader stuck in open() go on (it reads an
// empty file), so a reader that would block for good makes its test fail, not hang.
class FifoWatch {
 public:
  explicit FifoWatch(const QStringList& fifos);
  ~FifoWatch();
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;
  // How often a reader was found with one of them open.
  int opened() const { return opened_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

}  // namespace diag::test
