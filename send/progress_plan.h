#pragma once
// The simulated progress that plays before each upload, worked out from the
// file's size alone: how far each step goes and what it shows.

#include <cstdint>
#include <string>
#include <vector>

namespace qvg {

// No step is smaller than this, so a file of up to 256 KB is one step.
inline constexpr std::int64_t MIN_PROGRESS_STEP = 262144;

// The bytes added per step: the larger of MIN_PROGRESS_STEP and total / 100.
std::int64_t progress_step(std::int64_t total);

// The `sent` count after each step, in order; the last is `total`. Empty for
// an empty file. At most 101 entries.
std::vector<std::int64_t> progress_points(std::int64_t total);

// The bar's value after a step: sent / total * 100, not rounded.
double progress_percent(std::int64_t sent, std::int64_t total);

// The info line after a step, as in "256.0 KB / 1.0 MB".
std::string progress_info(std::int64_t sent, std::int64_t total);

}  // namespace qvg
