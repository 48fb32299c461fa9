#pragma once
// Files the device writes for the user (reports, recordings) and their copies on a
// removable medium. The medium is the first mount point under the media folder
// that is mounted read-write and writable. A file is always a new name, never
// over another (a name already taken gets "-2", "-3", ...): it is written aside
// under a hidden temporary name (".<name>.XXXXXX") and synced first, so the name
// only ever holds a whole file, and nothing is left behind when it fails.
#include <QByteArray>
#include <QString>

#include <atomic>

namespace diag {

// The medium to copy to: the first writable mount point of `mount_table` (the
// format of /proc/self/mounts) strictly under `media_dir`; else the first
// read-only one (`read_only` set), so that the user can be told; empty when
// there is none.
struct Medium {
  QString path;
  bool read_only = false;
};
Medium choose_medium(const QByteArray& mount_table, const QString& media_dir);
// Its path when it is writable, else empty.
QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir);
// choose_medium() on the mount table at `mounts_path` (read bounded); `error`
// is set when the table cannot be read.
Medium find_medium(const QString& mounts_path, const QString& media_dir, QString* error);

// Writes `bytes` to a new file `dir`/`stem``suffix` (or `stem`-2`suffix`, ...).
// The path written, or empty with `error` set.
QString write_new_file(const QString& dir, const QString& stem, const QString& suffix, const QByteArray& bytes,
                       QString* error);

// Copies the regular file `source` (not a link) into a new file in `dir` named
// as it is (or with "-2", ... before its suffix), in bounded chunks; `cancel`,
// when set while it runs, ends the copy as a failure. The path written, or
// empty with `error` set.
QString copy_to_new_file(const QString& source, const QString& dir, QString* error,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace diag
