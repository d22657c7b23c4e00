/*
 * Reads this process's threads from /proc/self/task, which has one entry per thread, named by its
 * id.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "threads.h"

namespace qvg::testing {

std::size_t thread_count() {
  std::size_t count = 0;
  std::error_code ignored;
  // If the folder can't be opened, the iterator equals the end and the count is 0.
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

// gettid gives the number that names the entries there; pthread_self's value would not match them.
std::uint64_t system_thread_id() { return static_cast<std::uint64_t>(::gettid()); }

bool thread_listed(std::uint64_t id) { return std::filesystem::exists("/proc/self/task/" + std::to_string(id)); }

}  // namespace qvg::testing
