#pragma once
// Starting a worker thread: detached, so it doesn't keep the program alive,
// and with no failure leaving the call. Every worker of the program (the
// start-up discovery, the upload worker, each update worker) starts here.

#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace qvg {

// Runs `body` on a new detached thread. When the system gives no thread (or
// no memory for it), `body` never runs and the failure's own message comes
// back instead.
std::optional<std::string> start_worker(std::function<void()> body);

// Tests only: the next start fails with `error`, as if the system had
// refused the thread; later starts work again.
void fail_next_worker_start_for_tests(std::errc error);

}  // namespace qvg
