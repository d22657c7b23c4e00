// The schedule of a paced display, on made-up clock readings: where each
// step ends, given when its work ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "case_name.h"
#include "paced_steps.h"

namespace qvg {
namespace {

using std::chrono::milliseconds;
using Clock = StepSchedule::Clock;

struct ScheduleCase {
  const char* name;
  // When each step's work ended, from the display's start.
  std::vector<int> work_done_ms;
  // Where each step ends, from the display's start.
  std::vector<int> step_end_ms;
};

using testing::PrintTo;

class StepScheduleCases : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(StepScheduleCases, EachStepEndsAtItsPlaceOrWhenItsWorkIsDone) {
  const ScheduleCase& c = GetParam();
  ASSERT_EQ(c.work_done_ms.size(), c.step_end_ms.size());
  const Clock::time_point start{std::chrono::seconds(1000)};
  StepSchedule schedule(start, milliseconds(10));
  for (std::size_t k = 0; k < c.work_done_ms.size(); ++k) {
    const Clock::time_point end = schedule.step_done(start + milliseconds(c.work_done_ms[k]));
    EXPECT_EQ(end - start, milliseconds(c.step_end_ms[k])) << "step " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(StepSchedule,
                         StepScheduleCases,
                         ::testing::Values(
                             // Step k ends k steps after the start, however long its work took
                             // within it: the hand-offs come out of the pauses.
                             ScheduleCase{"on_time", {1, 12, 29, 30}, {10, 20, 30, 40}},
                             ScheduleCase{"a_slow_hand_off_is_taken_from_its_pause", {1, 19, 21, 31}, {10, 20, 30, 40}},
                             // A step whose work runs 3 ms past its end is shown for a whole step
                             // after it, and the steps after it are whole: the lateness is not
                             // made up.
                             ScheduleCase{"a_late_step_keeps_its_whole_pause", {1, 23, 34, 44}, {10, 33, 43, 53}},
                             // A window that holds a step for 35 ms: whole steps after it, no
                             // burst to catch up.
                             ScheduleCase{"a_long_wait_is_followed_by_whole_steps", {1, 55, 66, 76}, {10, 65, 75, 85}},
                             ScheduleCase{"late_steps_in_a_row", {12, 35, 58}, {22, 45, 68}},
                             // Work that ends exactly at a step's end costs nothing.
                             ScheduleCase{"work_ending_at_the_step_end", {10, 20}, {10, 20}}),
                         testing::CaseName());

TEST(StepSchedule, NeverEndsAStepBeforeItsWorkNorBeforeItsPlace) {
  // Work of every length from none to three steps: a step ends at its place,
  // or a whole step after work that ran past it; never earlier.
  const Clock::time_point start{};
  StepSchedule schedule(start, milliseconds(10));
  Clock::time_point now = start;
  Clock::time_point previous_end = start;
  for (int k = 1; k <= 200; ++k) {
    const Clock::time_point place = schedule.deadline();
    now += milliseconds((k * 7) % 31);
    const Clock::time_point end = schedule.step_done(now);
    ASSERT_GE(end, now) << "step " << k;
    ASSERT_GE(end, place) << "step " << k;
    ASSERT_GE(end, previous_end) << "step " << k;
    ASSERT_EQ(end, now <= place ? place : now + milliseconds(10)) << "step " << k;
    previous_end = end;
    now = end;
  }
}

TEST(PacedSteps, AStepNeverEndsBeforeItsPlaceOnTheSchedule) {
  const auto before = std::chrono::steady_clock::now();
  PacedSteps steps(milliseconds(2));
  for (int k = 1; k <= 10; ++k) {
    steps.end_step();
    ASSERT_GE(std::chrono::steady_clock::now() - before, milliseconds(2 * k)) << "step " << k;
  }
}

}  // namespace
}  // namespace qvg
