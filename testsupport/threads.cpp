#include "threads.h"

#include <thread>

#include "wait.h"

namespace qvg::testing {

std::size_t baseline_thread_count() {
  std::uint64_t id = 0;
  std::thread([&id] { id = system_thread_id(); }).join();
  wait_until([&] { return !thread_listed(id); });
  return thread_count();
}

bool threads_back_to(std::size_t count, std::chrono::milliseconds deadline) {
  return wait_until([&] { return thread_count() == count; }, deadline);
}

}  // namespace qvg::testing
