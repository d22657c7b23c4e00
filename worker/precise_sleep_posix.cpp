#include "precise_sleep.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <thread>

namespace qvg {

void prepare_precise_sleeps() {
#ifdef __linux__
  // The default timer slack of 50 µs lets every sleep run over by that much
  // and more; the pauses are meant to last what they ask for.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

void precise_sleep_until(std::chrono::steady_clock::time_point wake_at) { std::this_thread::sleep_until(wake_at); }

SleepWake sleep_wake() {
#ifdef __linux__
  if (::prctl(PR_GET_TIMERSLACK) == 1) return SleepWake::timer_slack;
#endif
  return SleepWake::plain_sleep;
}

}  // namespace qvg
