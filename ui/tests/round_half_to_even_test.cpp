// Rounding halfway values to the even neighbour, in every rounding mode the
// floating-point environment can be in.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "round_half_to_even.h"

namespace qvg {
namespace {

TEST(RoundHalfToEven, HalvesGoToTheEvenNeighbourInEveryRoundingMode) {
  struct Case {
    double value;
    double rounded;
  };
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so the -0.5 row does not check the sign of the zero.
  // Doubles near 1e15 lie 0.125 apart, so 1e15 + 0.5 is an exact half and must go down to the even
  // 1e15.
  const Case cases[] = {
      {0.5, 0.0},
      {1.5, 2.0},
      {2.5, 2.0},
      {3.5, 4.0},
      {-0.5, -0.0},
      {-1.5, -2.0},
      {-2.5, -2.0},
      {2.4999, 2.0},
      {2.5001, 3.0},
      {49.5, 50.0},
      {50.5, 50.0},
      {99.5, 100.0},
      {7.0, 7.0},
      {0.0, 0.0},
      {1e15 + 0.5, 1e15},
      {-3.75, -4.0},
  };
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int saved = std::fegetround();
  for (const int mode : modes) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const Case& c : cases) EXPECT_EQ(round_half_to_even(c.value), c.rounded) << c.value << " in mode " << mode;
  }
  // The rounding mode outlives the test: without this, later tests on the thread would run in
  // FE_TOWARDZERO, the last mode set.
  std::fesetround(saved);
}

TEST(RoundHalfToEven, InfinitiesAndNaNComeBackUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(round_half_to_even(inf), inf);
  EXPECT_EQ(round_half_to_even(-inf), -inf);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(round_half_to_even(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace qvg
