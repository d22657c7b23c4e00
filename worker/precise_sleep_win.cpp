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

// Where the system refuses a high-resolution timer (before Windows 10 1803),
// the system timer runs at 1 ms instead, for the rest of the program's life:
// asked once, by the first sleeper that needs it, and never given back, as
// the pauses may come at any time until the program ends.
bool one_ms_timer_period() {
  static const bool granted = timeBeginPeriod(1) == TIMERR_NOERROR;
  return granted;
}

}  // namespace

// A plain sleep wakes on the system tick, every 15.6 ms by default, which
// would turn a 10 ms pause into 15.6 or 31.2. A high-resolution waitable
// timer wakes within a fraction of a millisecond instead.
PreciseSleep::PreciseSleep()
    : _timer(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
  if (_timer == nullptr) one_ms_timer_period();
}

PreciseSleep::~PreciseSleep() {
  if (_timer != nullptr) CloseHandle(_timer);
}

void PreciseSleep::until(std::chrono::steady_clock::time_point wake_at) {
  using namespace std::chrono;
  const nanoseconds left = wake_at - steady_clock::now();
  if (left <= nanoseconds::zero()) return;
  if (_timer != nullptr) {
    // A negative due time is relative, in units of 100 ns.
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(static_cast<LONGLONG>(left.count() / 100), 1);
    if (SetWaitableTimerEx(_timer, &due, 0, nullptr, nullptr, nullptr, 0) &&
        WaitForSingleObject(_timer, INFINITE) == WAIT_OBJECT_0)
      return;
  }
  std::this_thread::sleep_until(wake_at);
}

SleepWake PreciseSleep::wake() const {
  if (_timer != nullptr) return SleepWake::high_resolution_timer;
  return one_ms_timer_period() ? SleepWake::one_ms_timer_period : SleepWake::plain_sleep;
}

}  // namespace qvg
