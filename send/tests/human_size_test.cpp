// human_size: the table of the byte counts the info line shows, and a
// cross-check against exact decimal rounding.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <random>

#include "human_size.h"

namespace qvg {
namespace {

struct SizeCase {
  std::uint64_t n;
  const char* text;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.n; }

class HumanSizeTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HumanSizeTable, WritesTheCountInItsUnit) { EXPECT_EQ(human_size(GetParam().n), GetParam().text); }

constexpr std::uint64_t PB = std::uint64_t{1} << 50;

INSTANTIATE_TEST_SUITE_P(Table,
                         HumanSizeTable,
                         ::testing::Values(SizeCase{0, "0.0 B"},
                                           SizeCase{1, "1.0 B"},
                                           SizeCase{1023, "1023.0 B"},
                                           SizeCase{1024, "1.0 KB"},
                                           SizeCase{1280, "1.2 KB"},  // 1.25, a tie, goes to the even digit
                                           SizeCase{1792, "1.8 KB"},  // 1.75, a tie, goes to the even digit
                                           SizeCase{1126, "1.1 KB"},  // 1.0996…
                                           SizeCase{262144, "256.0 KB"},
                                           SizeCase{1000000, "976.6 KB"},
                                           SizeCase{1048575, "1024.0 KB"},  // tested against 1024 before rounding
                                           SizeCase{1048576, "1.0 MB"},
                                           SizeCase{10000000, "9.5 MB"},
                                           SizeCase{1000000001, "953.7 MB"},
                                           SizeCase{5368709120, "5.0 GB"},
                                           SizeCase{PB, "1.0 PB"},
                                           SizeCase{PB * 1024, "1024.0 PB"},  // PB is the last unit
                                           SizeCase{PB * 33 / 4, "8.2 PB"},   // 8.25 exactly: the even digit
                                           // 8.25 PB and one byte lies above the tie, which a double
                                           // holding the count would have lost.
                                           SizeCase{PB * 33 / 4 + 1, "8.3 PB"},
                                           SizeCase{UINT64_MAX, "16384.0 PB"}));

// Below 2^53 a double holds every count and its quotients by 1024 exactly,
// and printf rounds that exact value half to even: the two must agree.
TEST(HumanSize, AgreesWithExactDecimalRoundingOnRandomCounts) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  std::mt19937_64 random(20240611);
  const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  for (int i = 0; i < 20000; ++i) {
    const unsigned bits = static_cast<unsigned>(random() % 53) + 1;
    const std::uint64_t n = random() >> (64 - bits);
    double value = static_cast<double>(n);
    std::size_t unit = 0;
    while (unit < 5 && value >= 1024.0) {
      value /= 1024.0;
      ++unit;
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f %s", value, units[unit]);
    ASSERT_EQ(human_size(n), expected) << "n = " << n;
  }
}

}  // namespace
}  // namespace qvg
