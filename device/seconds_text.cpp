/*
 * Writes seconds with %g: up to six significant digits and no trailing zeros, so 0.050 gives
 * "0.05".
 */
#include "seconds_text.h"

#include <cstdio>

namespace qvg::detail {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace qvg::detail
