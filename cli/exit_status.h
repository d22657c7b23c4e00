#pragma once
// The exit statuses of the commands that run without a window, the same
// for every command and on every system.

namespace qvg::cli {

inline constexpr int EXIT_ALL_DONE = 0;       // every file sent, the command taken, the device found
inline constexpr int EXIT_SOME_FAILED = 1;    // a file or the command failed, or a path was skipped
inline constexpr int EXIT_USAGE = 2;          // the command line was wrong
inline constexpr int EXIT_NOT_FOUND = 3;      // no device found, or the named host did not answer
inline constexpr int EXIT_INTERRUPTED = 130;  // Ctrl+C or SIGTERM (128 + SIGINT, as shells report it)

}  // namespace qvg::cli
