#pragma once
// Counting this process's threads, for tests that check that what they
// started has ended. A joined thread can stay listed for a moment after
// join() returns, so both calls here wait for the list to settle. The
// system's list is process_figures.h's.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qvg::testing {

// The threads listed now.
std::size_t thread_count();
// The calling thread's number in that list, and whether a number is listed.
std::uint64_t system_thread_id();
bool thread_listed(std::uint64_t id);

// The count before a test starts threads of its own. The thread sanitizer
// starts a helper thread with a process's first thread; one started and
// joined here has it counted from the beginning.
std::size_t baseline_thread_count();

// Whether the count comes back to `count` within `deadline`.
bool threads_back_to(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace qvg::testing
