#pragma once
// The line a file's transfer shows on a terminal while it goes: the name,
// the bytes sent of the file's size, the rate and the time left, cut to the
// terminal's width in columns so that it can be redrawn in place.

#include <cstdint>
#include <string>

namespace qvg::cli {

// "a.flac  12.0 MB / 100.0 MB  24.0 MB/s  0:04 left". Before a rate can be
// told (less than a tenth of a second in, or nothing sent yet) the rate and
// the time left are left out. At most `columns` - 1 columns of the
// terminal, wide characters counting two: the name is cut first, with "…".
std::string progress_line(const std::string& name,
                          std::uint64_t sent,
                          std::uint64_t size,
                          double elapsed_seconds,
                          int columns);

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(double seconds);

}  // namespace qvg::cli
