#include "precise_sleep.h"

#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <thread>

namespace qvg {

namespace {

// Windows 10 1803 and later; the older headers of some toolchains lack it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A plain sleep wakes on the system tick, every 15.6 ms by default, which
// would turn a 10 ms pause into 15.6 or 31.2. A high-resolution waitable
// timer wakes within a fraction of a millisecond instead. One per thread
// that pauses, closed as the thread ends.
class ThreadTimer final {
 public:
  ThreadTimer()
      : _handle(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {}
  ~ThreadTimer() {
    if (_handle != nullptr) CloseHandle(_handle);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  // Null where the system has no high-resolution timer.
  HANDLE handle() const { return _handle; }

 private:
  HANDLE _handle;
};

ThreadTimer& thread_timer() {
  thread_local ThreadTimer timer;
  return timer;
}

thread_local bool t_prepared = false;

// Where the system refuses a high-resolution timer (before Windows 10 1803),
// the system timer runs at 1 ms instead, for the rest of the program's life:
// asked once, by the first thread that needs it, and never given back, as
// the pauses may come at any time until the program ends.
bool one_ms_timer_period() {
  static const bool granted = timeBeginPeriod(1) == TIMERR_NOERROR;
  return granted;
}

}  // namespace

void prepare_precise_sleeps() {
  if (thread_timer().handle() == nullptr) one_ms_timer_period();
  t_prepared = true;
}

SleepWake sleep_wake() {
  if (!t_prepared) return SleepWake::plain_sleep;
  if (thread_timer().handle() != nullptr) return SleepWake::high_resolution_timer;
  return one_ms_timer_period() ? SleepWake::one_ms_timer_period : SleepWake::plain_sleep;
}

void precise_sleep_until(std::chrono::steady_clock::time_point wake_at) {
  using namespace std::chrono;
  const nanoseconds left = wake_at - steady_clock::now();
  if (left <= nanoseconds::zero()) return;
  if (HANDLE timer = thread_timer().handle(); timer != nullptr) {
    // A negative due time is relative, in units of 100 ns.
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(static_cast<LONGLONG>(left.count() / 100), 1);
    if (SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0) &&
        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
      return;
  }
  std::this_thread::sleep_until(wake_at);
}

}  // namespace qvg
