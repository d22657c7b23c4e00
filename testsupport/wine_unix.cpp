/*
 * Answers no without checking anything, as a constant for this platform.
 */
#include "wine.h"

namespace qvg::testing {

bool running_under_wine() { return false; }

}  // namespace qvg::testing
