#pragma once
// The platform's part of a paced pause: sleeping the calling thread until a
// point in time and waking as soon after it as the system allows. One file
// per platform, picked by the build (precise_sleep_linux.cpp, …).

#include <chrono>

namespace qvg {

// Makes the calling thread's later sleeps wake as close to their time as
// the system lets them; before a thread's first paced pause.
void prepare_precise_sleeps();

// Sleeps until about `wake_at`: a little after it, or with some timers a
// hair before; the pause waits out what is left awake.
void precise_sleep_until(std::chrono::steady_clock::time_point wake_at);

// How the calling thread's sleeps wake, as the system granted it. Only
// plain_sleep before prepare_precise_sleeps() or where nothing better could
// be had.
enum class SleepWake {
  plain_sleep,            // the system's default: on Windows its 15.6 ms tick
  timer_slack,            // Linux: the thread's timer slack set to 1 ns
  high_resolution_timer,  // Windows 10 1803 on: a high-resolution waitable timer
  one_ms_timer_period,    // older Windows: the system timer at 1 ms for the program's life
};
SleepWake sleep_wake();

}  // namespace qvg
