#include "precise_sleep.h"

#include <sys/prctl.h>

#include <thread>

namespace qvg {

PreciseSleep::PreciseSleep() {
  // The default timer slack of 50 µs lets every sleep run over by that much
  // and more; the pauses are meant to last what they ask for. The slack is
  // the thread's and stays with it, which costs nothing.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
}

PreciseSleep::~PreciseSleep() = default;

void PreciseSleep::until(std::chrono::steady_clock::time_point wake_at) { std::this_thread::sleep_until(wake_at); }

SleepWake PreciseSleep::wake() const {
  if (::prctl(PR_GET_TIMERSLACK) == 1) return SleepWake::timer_slack;
  return SleepWake::plain_sleep;
}

}  // namespace qvg
