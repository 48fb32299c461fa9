#pragma once
// Files the device writes for the user (reports, recordings) and their copies on a
// removable medium: the medium is the first mount point under the media folder
// that is mounted read-write and writable; a file is always created new, never
// over another (a name already taken gets "-2", "-3", ...), synced, and removed
// again when it could not be written whole.
#include <QByteArray>
#include <QString>

#include <atomic>

namespace diag {

// The first mount point of `mount_table` (the format of /proc/self/mounts)
// strictly under `media_dir` that is mounted read-write and is a writable folder;
// empty when there is none.
QString first_writable_medium(const QByteArray& mount_table, const QString& media_dir);

// The same from the mount table at `mounts_path` (read bounded). Empty with
// `error` set when the table cannot be read, empty without it when no medium is.
QString find_writable_medium(const QString& mounts_path, const QString& media_dir, QString* error);

// Writes `bytes` to a new file `dir`/`stem``suffix` (or `stem`-2`suffix`, ...).
// The path written, or empty with `error` set (nothing is left behind then).
QString write_new_file(const QString& dir, const QString& stem, const QString& suffix, const QByteArray& bytes,
                       QString* error);

// Copies the regular file `source` into a new file in `dir` named as it is (or
// with "-2", ... before its suffix), in bounded chunks; `cancel`, when set while
// it runs, ends the copy as a failure. The path written, or empty with `error` set.
QString copy_to_new_file(const QString& source, const QString& dir, QString* error,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace diag
