#pragma once
// The platform's part of a paced pause: sleeping the calling thread until a
// point in time and waking as soon after it as the system allows. One file
// per platform, picked by the build (precise_sleep_posix.cpp, …).

#include <chrono>

namespace qvg {

// Makes the calling thread's later sleeps wake as close to their time as
// the system lets them; before a thread's first paced pause.
void prepare_precise_sleeps();

// Sleeps until about `wake_at`: a little after it, or with some timers a
// hair before; the pause waits out what is left awake.
void precise_sleep_until(std::chrono::steady_clock::time_point wake_at);

}  // namespace qvg
