// The simulated progress of one file: step size, number of steps, and what
// the first step shows, for sizes up to 5 GB without any file.
#include <gtest/gtest.h>

#include "progress_plan.h"

namespace qvg {
namespace {

struct PlanCase {
  std::int64_t total;
  std::int64_t step;
  std::size_t steps;
  double first_bar;  // ignored without steps
  const char* first_info;
  std::int64_t last_increment;  // what the last step adds
};

// Names the case by its size in a failure message, where GoogleTest would otherwise dump the
// struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.total << " bytes"; }

class ProgressPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ProgressPlanTable, StepsLandExactlyOnTheTotal) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(progress_step(c.total), c.step);
  const std::vector<std::int64_t> points = progress_points(c.total);
  ASSERT_EQ(points.size(), c.steps);
  // An empty file has no points, and front() and back() below need at least one.
  if (c.steps == 0) return;

  EXPECT_DOUBLE_EQ(progress_percent(points.front(), c.total), c.first_bar);
  EXPECT_EQ(progress_info(points.front(), c.total), c.first_info);
  EXPECT_EQ(points.back(), c.total);
  EXPECT_DOUBLE_EQ(progress_percent(points.back(), c.total), 100.0);
  // A single step starts from nothing, so its increment is the whole total.
  const std::int64_t before_last = points.size() > 1 ? points[points.size() - 2] : 0;
  EXPECT_EQ(points.back() - before_last, c.last_increment);
  // Leaves out the last step, which may be shorter and was checked above.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) EXPECT_EQ(points[i] - points[i - 1], c.step);
}

// The rows fit a step of a hundredth of the total, rounded down, but at least 262144. For 10000000
// bytes, 38 full steps make 9961472 and the 39th adds 38528. For 5368709120, 100 steps of 53687091
// fall 20 bytes short, so a 101st adds them.
INSTANTIATE_TEST_SUITE_P(
    Table,
    ProgressPlanTable,
    ::testing::Values(PlanCase{0, 262144, 0, 0.0, "", 0},
                      PlanCase{1, 262144, 1, 100.0, "1.0 B / 1.0 B", 1},
                      PlanCase{262144, 262144, 1, 100.0, "256.0 KB / 256.0 KB", 262144},
                      PlanCase{262145, 262144, 2, 262144.0 / 262145.0 * 100.0, "256.0 KB / 256.0 KB", 1},
                      PlanCase{1048576, 262144, 4, 25.0, "256.0 KB / 1.0 MB", 262144},
                      PlanCase{10000000, 262144, 39, 2.62144, "256.0 KB / 9.5 MB", 10000000 - 38 * 262144},
                      PlanCase{26214400, 262144, 100, 1.0, "256.0 KB / 25.0 MB", 262144},
                      PlanCase{26214401, 262144, 101, 262144.0 / 26214401.0 * 100.0, "256.0 KB / 25.0 MB", 1},
                      PlanCase{104857600, 1048576, 100, 1.0, "1.0 MB / 100.0 MB", 1048576},
                      PlanCase{1000000001, 10000000, 101, 10000000.0 / 1000000001.0 * 100.0, "9.5 MB / 953.7 MB", 1},
                      // Beyond 32 bits: a 5 GB file.
                      PlanCase{5368709120, 53687091, 101, 53687091.0 / 5368709120.0 * 100.0, "51.2 MB / 5.0 GB", 20}));

// A hundredth rounded down leaves a remainder below 100 bytes, which one extra step covers. At
// INT64_MAX, stepping past the total before clamping to it would overflow.
TEST(ProgressPlan, NeverMoreThan101StepsUpToTheLargestSize) {
  for (const std::int64_t total : {std::int64_t{1} << 40, (std::int64_t{1} << 62) + 7, INT64_MAX}) {
    const std::vector<std::int64_t> points = progress_points(total);
    EXPECT_LE(points.size(), 101U) << total;
    EXPECT_EQ(points.back(), total) << total;
  }
}

}  // namespace
}  // namespace qvg
