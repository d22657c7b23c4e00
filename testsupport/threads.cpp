/*
 * Answers questions about this process's threads from the list in process_figures.h, read afresh
 * at each call. The waiting functions poll that list through wait_until.
 */
#include "threads.h"

#include <algorithm>
#include <thread>

#include "process_figures.h"
#include "wait.h"

namespace qvg::testing {

std::size_t thread_count() { return listed_threads().size(); }

std::uint64_t system_thread_id() { return current_thread_id(); }

bool thread_listed(std::uint64_t id) {
  const std::vector<std::uint64_t> ids = listed_threads();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::size_t baseline_thread_count() {
  std::uint64_t id = 0;
  std::thread([&id] { id = system_thread_id(); }).join();
  // The joined thread may still be listed for a moment and would raise the baseline by one.
  wait_until([&] { return !thread_listed(id); });
  return thread_count();
}

bool threads_back_to(std::size_t count, std::chrono::milliseconds deadline) {
  // The count must match exactly: fewer threads than `count` run into the deadline just as more
  // do.
  return wait_until([&] { return thread_count() == count; }, deadline);
}

}  // namespace qvg::testing
