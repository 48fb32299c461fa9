#pragma once
// A small shared library that test executables link before the C library, so
// that its definitions stand in for the C library's for the whole process (Qt
// included): the wall clock can be moved, and syncs of chosen files can be held
// back. Idle until told otherwise.
#ifdef __cplusplus
extern "C" {
#endif

// Moves CLOCK_REALTIME (and time(), gettimeofday()) by `seconds`; 0 undoes it.
void diag_shim_set_clock_offset(long long seconds);

// From now on fsync/fdatasync of a file whose path contains `path_part` waits
// until diag_shim_release_syncs() (or 30 s, counted as a timeout).
void diag_shim_hold_syncs(const char* path_part);
void diag_shim_release_syncs(void);
// Syncs waiting now, and syncs that waited the whole 30 s.
int diag_shim_syncs_waiting(void);
int diag_shim_sync_timeouts(void);

#ifdef __cplusplus
}
#endif
