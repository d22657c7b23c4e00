// qvg_bench_spawn [--cpus LIST] OUTFILE COMMAND [ARG...]
// Runs COMMAND with its standard output in OUTFILE and prints, on one line,
// the seconds it took from start to exit, its peak resident memory in KiB
// (the kernel's ru_maxrss), its exit status, and the CPU seconds it spent in
// user space and in the kernel (ru_utime, ru_stime). With --cpus (CPU numbers,
// comma-separated) this process pins itself to those CPUs first, so COMMAND
// and every thread it starts run only there. Kept tiny on purpose: the
// child's peak can be no lower than this process's own memory at the fork.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// False for anything but CPU numbers separated by commas.
bool parse_cpus(const char* text, cpu_set_t& set) {
  CPU_ZERO(&set);
  while (*text != '\0') {
    char* end = nullptr;
    const long cpu = std::strtol(text, &end, 10);
    if (end == text || cpu < 0 || cpu >= CPU_SETSIZE || (*end != ',' && *end != '\0')) return false;
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    text = *end == ',' ? end + 1 : end;
  }
  return CPU_COUNT(&set) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--cpus") == 0) {
    cpu_set_t set;
    if (!parse_cpus(argv[2], set)) {
      std::fprintf(stderr, "qvg_bench_spawn: bad CPU list: %s\n", argv[2]);
      return 2;
    }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
      std::perror("sched_setaffinity");
      return 2;
    }
    first = 3;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: qvg_bench_spawn [--cpus LIST] OUTFILE COMMAND [ARG...]\n");
    return 2;
  }
  const char* out_file = argv[first];
  char** command = argv + first + 1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    const int out = ::open(out_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) _exit(126);
    ::execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  std::printf(
      "%.6f %ld %d %.6f %.6f\n", took.count(), usage.ru_maxrss, code, seconds(usage.ru_utime), seconds(usage.ru_stime));
  return 0;
}
