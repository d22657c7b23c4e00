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
// worker's own code, and nothing of it is left to the thread's end. On
// Windows a thread-local object with a destructor would be destroyed as the
// thread ends: MinGW's threads library runs those destructors under a lock
// of its own, and destroying one asks for the loader lock, which a Qt
// thread ending at the same moment holds while it waits for that same lock
// of the threads library. Both threads then wait for good, and with them
// every thread that starts or ends, and the process's exit.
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
