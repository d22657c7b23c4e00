// The pause after each step of a display never ends before its time, however
// late the machine's sleeps wake. (How close to its time it ends is for the
// display benchmark to show; a timed test would flake here.)
#include <gtest/gtest.h>

#include <chrono>

#include "step_pause.h"

namespace qvg {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

nanoseconds timed(StepPause& pause, nanoseconds length) {
  const auto start = Clock::now();
  pause(length);
  return Clock::now() - start;
}

TEST(StepPause, NeverEndsEarlyWhateverLatenessItExpects) {
  // A pause that expects its sleep to wake 1 ms late sleeps 1 ms short and
  // must wait out the rest awake.
  for (const nanoseconds expected : {nanoseconds(0), nanoseconds(microseconds(200)), nanoseconds(milliseconds(5))}) {
    StepPause pause(expected);
    for (int i = 0; i < 20; ++i) {
      ASSERT_GE(timed(pause, milliseconds(2)), milliseconds(2))
          << "expecting " << expected.count() << " ns, pause " << i;
    }
  }
}

TEST(StepPause, APauseShorterThanTheLatenessStillLastsItsLength) {
  StepPause pause(StepPause::MAX_MARGIN);
  for (int i = 0; i < 20; ++i) ASSERT_GE(timed(pause, microseconds(300)), microseconds(300));
}

TEST(StepPause, KeepsItsLatenessEstimateWithinTheMargin) {
  StepPause pause(milliseconds(50));
  EXPECT_EQ(pause.lateness(), StepPause::MAX_MARGIN);
  for (int i = 0; i < 10; ++i) pause(milliseconds(1));
  EXPECT_GE(pause.lateness(), nanoseconds::zero());
  EXPECT_LE(pause.lateness(), StepPause::MAX_MARGIN);
}

TEST(StepPause, APauseUntilAPointNeverEndsBeforeIt) {
  StepPause pause(StepPause::MAX_MARGIN);
  for (int i = 0; i < 20; ++i) {
    const auto end = Clock::now() + microseconds(700);
    pause.until(end);
    ASSERT_GE(Clock::now(), end) << "pause " << i;
  }
}

TEST(StepPause, NothingToWaitForReturnsAtOnce) {
  StepPause pause(StepPause::MAX_MARGIN);
  pause(nanoseconds::zero());
  pause(nanoseconds(-5));
  pause.until(Clock::now() - milliseconds(1));
  EXPECT_EQ(pause.lateness(), StepPause::MAX_MARGIN) << "no sleep, nothing learned";
}

}  // namespace
}  // namespace qvg
