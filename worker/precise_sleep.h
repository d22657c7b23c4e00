#pragma once
// The platform's part of a paced pause: sleeping the calling thread until a
// point in time and waking as soon after it as the system allows. One file
// per platform, picked by the build (precise_sleep_linux.cpp, …).

#include <chrono>

namespace qvg {

// How a sleeper's sleeps wake, as the system granted it.
enum class SleepWake {
  plain_sleep,            // the system's default: on Windows its 15.6 ms tick
  timer_slack,            // Linux: the thread's timer slack set to 1 ns
  high_resolution_timer,  // Windows 10 1803 on: a high-resolution waitable timer
  one_ms_timer_period,    // older Windows: the system timer at 1 ms for the program's life
};

// What one paced loop sleeps with: made, used and dropped on the thread that
// pauses. What it holds (on Windows a waitable timer) goes with it, in the
// worker's own code, and nothing of it is left to the thread's end, where
// on Windows a thread-local destructor can hang the program
// (docs/windows.md, "A thread's end under MinGW").
class PreciseSleep final {
 public:
  // Readies the calling thread's sleeps.
  PreciseSleep();
  ~PreciseSleep();
  PreciseSleep(const PreciseSleep&) = delete;
  PreciseSleep& operator=(const PreciseSleep&) = delete;

  // Sleeps until about `wake_at`: a little after it, or with some timers a
  // hair before; the pause waits out what is left awake. On the thread that
  // made this sleeper.
  void until(std::chrono::steady_clock::time_point wake_at);

  SleepWake wake() const;

 private:
  // Windows: the high-resolution waitable timer, null where the system
  // refused one. Linux keeps nothing here: its timer slack is the thread's.
  void* _timer = nullptr;
};

}  // namespace qvg
