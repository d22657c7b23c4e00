/*
 * One step size, derived from the total, fixes the series of byte counts that the percentage and
 * the text are then worked out from.
 */
#include "progress_plan.h"

#include <algorithm>

#include "human_size.h"

namespace qvg {

std::int64_t progress_step(std::int64_t total) { return std::max(MIN_PROGRESS_STEP, total / 100); }

std::vector<std::int64_t> progress_points(std::int64_t total) {
  std::vector<std::int64_t> points;
  const std::int64_t step = progress_step(total);
  // A total of 600000 has step 262144 and gives 262144, 524288, 600000.
  for (std::int64_t sent = 0; sent < total;) {
    // Compared before adding, so a size near the top of the range can't
    // overflow.
    sent = (total - sent <= step) ? total : sent + step;
    points.push_back(sent);
  }
  return points;
}

// Needs a nonzero total, as 0 / 0 would give NaN.
double progress_percent(std::int64_t sent, std::int64_t total) {
  return static_cast<double>(sent) / static_cast<double>(total) * 100.0;
}

std::string progress_info(std::int64_t sent, std::int64_t total) {
  return human_size(static_cast<std::uint64_t>(sent)) + " / " + human_size(static_cast<std::uint64_t>(total));
}

}  // namespace qvg
