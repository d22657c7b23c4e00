#include "human_size.h"

#include <array>
#include <string_view>

namespace qvg {

namespace {

constexpr std::array<std::string_view, 6> UNITS = {"B", "KB", "MB", "GB", "TB", "PB"};
constexpr unsigned UNIT_SHIFT = 10;  // 1024 = 2^10

}  // namespace

std::string human_size(std::uint64_t n) {
  // The unit test "value < 1024" after k real divisions by 1024 is exactly
  // "n < 1024^(k+1)", so the unit is found without any rounding.
  std::size_t unit = 0;
  while (unit + 1 < UNITS.size() && (n >> (UNIT_SHIFT * (unit + 1))) != 0) ++unit;

  // Integer arithmetic keeps the value exact also beyond 2^53 bytes, where a
  // double could no longer hold the count and its rounding would shift ties.
  const unsigned shift = static_cast<unsigned>(UNIT_SHIFT * unit);
  const std::uint64_t divisor_mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t whole = n >> shift;
  const std::uint64_t tenths_scaled = (n & divisor_mask) * 10;  // < 10 * 2^50, no overflow
  std::uint64_t tenths = whole * 10 + (tenths_scaled >> shift);
  const std::uint64_t rest = tenths_scaled & divisor_mask;
  if (shift != 0) {
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && tenths % 2 == 1)) ++tenths;
  }

  std::string text = std::to_string(tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  text += ' ';
  text += UNITS[unit];
  return text;
}

}  // namespace qvg
