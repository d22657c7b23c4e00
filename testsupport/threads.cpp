#include "threads.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "wait.h"

namespace qvg::testing {

std::size_t thread_count() {
  std::size_t count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

std::size_t baseline_thread_count() {
  pid_t tid = 0;
  std::thread([&tid] { tid = ::gettid(); }).join();
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
  wait_until([&] { return !std::filesystem::exists(task); });
  return thread_count();
}

bool threads_back_to(std::size_t count, std::chrono::milliseconds deadline) {
  return wait_until([&] { return thread_count() == count; }, deadline);
}

}  // namespace qvg::testing
