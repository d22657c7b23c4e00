#pragma once
// The end of a worker's thread against the program's exit. On Windows a
// worker the exit cuts off while it ends can hang the exit for good
// (docs/windows.md, "A thread's end under MinGW"): so the exit waits for
// the workers already on their way out, and a worker that finishes its
// body once the exit has begun stays where it is until the exit ends it.
// One file per platform (worker_end_win.cpp; worker_end_unix.cpp has
// nothing to do).

namespace qvg::detail {

// On the starting thread, before each worker starts.
void worker_starting();

// On the worker's thread, as the last thing it does.
void worker_body_done();

}  // namespace qvg::detail
