#pragma once
// The end of a worker's thread against the program's exit. On Windows a
// thread that has run its body still ends inside MinGW's threads library,
// which holds a lock of its own meanwhile; the exit ends every other thread
// wherever it is, and a thread ended there leaves that lock taken for good,
// which the C++ library's own tidying then waits for at the exit: the
// program has finished its work and never ends. So the exit waits for the
// workers already on their way out, and a worker that finishes its body
// once the exit has begun stays where it is until the exit ends it. One
// file per platform (worker_end_win.cpp; worker_end_unix.cpp has nothing
// to do).

namespace qvg::detail {

// On the starting thread, before each worker starts.
void worker_starting();

// On the worker's thread, as the last thing it does.
void worker_body_done();

}  // namespace qvg::detail
