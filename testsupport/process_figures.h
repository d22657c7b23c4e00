#pragma once
// What the system tells of this process: its memory and its threads, for
// the tests, the benchmarks and the test probe. Plain C++, no Qt and no
// GoogleTest. One file per platform (process_figures_linux.cpp: /proc/self;
// process_figures_win.cpp: the memory counters and a Tool Help snapshot).

#include <cstdint>
#include <string>
#include <vector>

namespace qvg::testing {

// The memory resident now and its peak so far, in KiB; -1 where the system
// tells neither.
long resident_kib();
long peak_resident_kib();
// Starts the peak again from what is resident now; false where the system
// can't, and the peak keeps what came before.
bool reset_peak_resident();

// The system's numbers of the threads listed now, and the calling thread's.
std::vector<std::uint64_t> listed_threads();
std::uint64_t current_thread_id();
// A listed thread's name, empty where it has none or the system tells none
// (Windows).
std::string thread_name(std::uint64_t id);

}  // namespace qvg::testing
