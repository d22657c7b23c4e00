// Which wake a pausing thread's sleeps get from the system. The figure it
// makes (a 100-step display against its 1.0 s of pauses) is the display
// benchmark's to show; under Wine, whose timers follow Linux's, Windows'
// own figure can't be taken at all (README, benchmarks).
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "precise_sleep.h"

namespace qvg {
namespace {

// What each system grants: Linux a timer slack of 1 ns; Windows from 10
// 1803 on, and Wine, a high-resolution waitable timer.
#ifdef _WIN32
constexpr SleepWake PRECISE = SleepWake::high_resolution_timer;
#else
constexpr SleepWake PRECISE = SleepWake::timer_slack;
#endif

TEST(PreciseSleep, AThreadWakesPreciselyOnceItIsPrepared) {
  std::optional<SleepWake> wake;
  std::thread([&] {
    PreciseSleep sleep;
    wake = sleep.wake();
  }).join();

  EXPECT_EQ(wake, PRECISE);
}

}  // namespace
}  // namespace qvg
