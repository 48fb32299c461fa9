// bench_spawn PROGRAM ARGS...: starts PROGRAM with ARGS plus --t0=<ns>, the
// monotonic time taken just before the process is created, and returns its exit
// status. Start-up figures subtract t0 from the time of their first frame.
#include "bench_util.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_spawn PROGRAM [ARGS...]\n");
    return 2;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  std::string t0_arg;
  cargs.push_back(nullptr);  // placeholder for --t0
  cargs.push_back(nullptr);
  pid_t pid = 0;
  const int64_t t0 = bench::now_ns();
  t0_arg = "--t0=" + std::to_string(t0);
  cargs[cargs.size() - 2] = t0_arg.data();
  if (posix_spawn(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
