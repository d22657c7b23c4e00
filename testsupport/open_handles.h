#pragma once
// How many files, sockets and other system objects this process holds open,
// for tests that check that what they opened is closed again: the entries of
// /proc/self/fd on Linux (open_handles_linux.cpp), the process's handle
// count on Windows (open_handles_win.cpp).

#include <cstddef>

namespace qvg::testing {

std::size_t open_handle_count();

}  // namespace qvg::testing
