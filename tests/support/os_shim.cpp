// Written against the C library's own declarations, so every definition keeps
// its exact signature.
#include "support/os_shim.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <atomic>

namespace {
// Whole seconds added to the wall clock; 0 leaves it as it is.
std::atomic<long long> clock_offset{0};
std::atomic<int> holding{0};
std::atomic<int> waiting{0};
std::atomic<int> timeouts{0};
}  // namespace
// Guards held_part, which a test thread may rewrite while another thread is syncing.
static pthread_mutex_t part_lock = PTHREAD_MUTEX_INITIALIZER;
static char held_part[512];

#define HOLD_LIMIT_MS 30000

extern "C" void diag_shim_set_clock_offset(long long seconds) { clock_offset.store(seconds); }

extern "C" void diag_shim_hold_syncs(const char* path_part) {
  pthread_mutex_lock(&part_lock);
  // Stored before `holding` is raised, so a sync that sees the hold also finds the new part. Parts
  // over 511 characters are cut.
  snprintf(held_part, sizeof held_part, "%s", path_part);
  pthread_mutex_unlock(&part_lock);
  holding.store(1);
}

extern "C" void diag_shim_release_syncs(void) { holding.store(0); }
extern "C" int diag_shim_syncs_waiting(void) { return waiting.load(); }
extern "C" int diag_shim_sync_timeouts(void) { return timeouts.load(); }

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);
typedef int (*sync_fn)(int);

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
  static clock_gettime_fn real;
  // RTLD_NEXT finds the next definition after this library's own, the one being stood in for; a
  // plain call by name would come back here.
  if (!real) real = reinterpret_cast<clock_gettime_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int rc = real(clock, ts);
  // Other clocks, CLOCK_MONOTONIC among them, pass through unshifted, so timeouts measured on them
  // do not jump with the wall clock.
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += clock_offset.load();
  return rc;
}

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict tz) noexcept {
  struct timespec ts;
  // Goes through the definition above, which has already added the offset; adding it here would
  // count it twice.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  (void)tz;
  return 0;
}

extern "C" time_t time(time_t* out) noexcept {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}

namespace {
// Blocks the calling thread while its file is held. The descriptor is turned into a path through
// /proc, and a descriptor without a readable link is not held.
void wait_if_held(int fd) {
  if (!holding.load()) return;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink() writes no terminator, hence the byte kept free for it.
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  pthread_mutex_lock(&part_lock);
  const bool match = held_part[0] != '\0' && strstr(path, held_part) != nullptr;
  // Unlocked before the wait, so the part can be changed while syncs are held.
  pthread_mutex_unlock(&part_lock);
  if (!match) return;
  waiting.fetch_add(1);
  int waited = 0;
  // Sleeps in 5 ms steps, at most 30000 / 5 = 6000 of them, and looks at `holding` again after
  // each.
  while (holding.load() && waited < HOLD_LIMIT_MS) {
    usleep(5000);
    waited += 5;
  }
  if (waited >= HOLD_LIMIT_MS) timeouts.fetch_add(1);
  // Drops before the real sync runs, so a count of 0 does not mean the released syncs have
  // finished.
  waiting.fetch_sub(1);
}
}  // namespace

extern "C" int fsync(int fd) {
  static sync_fn real;
  if (!real) real = reinterpret_cast<sync_fn>(dlsym(RTLD_NEXT, "fsync"));
  wait_if_held(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static sync_fn real;
  if (!real) real = reinterpret_cast<sync_fn>(dlsym(RTLD_NEXT, "fdatasync"));
  wait_if_held(fd);
  return real(fd);
}
