#pragma once
// Byte counts as the send tab shows them: units of 1024 up to PB, always one
// decimal, a full stop as the decimal point whatever the locale.

#include <cstdint>
#include <string>

namespace qvg {

// The count in the largest unit in which it stays below 1024 (PB at most),
// rounded to one decimal from its exact value, a tie going to the even digit.
std::string human_size(std::uint64_t n);

}  // namespace qvg
