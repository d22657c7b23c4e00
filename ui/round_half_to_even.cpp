/*
 * Compares the part above the floor with one half; fmod settles ties: 2.5 gives 2, 3.5 gives 4.
 */
#include "round_half_to_even.h"

#include <cmath>

namespace qvg {

double round_half_to_even(double v) {
  if (!std::isfinite(v)) return v;
  const double below = std::floor(v);
  const double rest = v - below;
  if (rest > 0.5) return below + 1.0;
  if (rest < 0.5) return below;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace qvg
