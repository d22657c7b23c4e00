#pragma once
// A moment in the local time zone, converted safely from any thread. One file
// per system (local_time_unix.cpp: localtime_r; _win.cpp: localtime_s), as
// that conversion is named and called differently on each. Internal.

#include <ctime>
#include <optional>

namespace qvg::detail {

std::optional<std::tm> local_time(std::time_t at);

}  // namespace qvg::detail
