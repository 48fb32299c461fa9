#pragma once
// The few POSIX write steps that every durable file of the device takes the same
// way: writing a whole buffer through interrupted and short writes, and making a
// directory's entries (a new or renamed file) durable.
#include <QString>

#include <cstddef>

namespace diag {

// Writes all of [data, data + size) to `fd`, going on after EINTR and short
// writes. Returns 0, or the errno of the refusal (ENOSPC when the system wrote
// nothing without saying why); errno holds the same value then. `written`, when
// given, receives the bytes that did reach the file.
int write_all(int fd, const char* data, size_t size, size_t* written = nullptr);

// fsync of the directory `dir` itself, so that a file created, renamed or
// removed in it survives a power loss. Best effort: false when it cannot be
// opened or synced.
bool fsync_dir(const QString& dir);

}  // namespace diag
