#include "start_worker.h"

#include <atomic>
#include <exception>
#include <thread>

#include "worker_end.h"

namespace qvg {

namespace {

// 0 for none; otherwise the errc value the next start fails with.
std::atomic<int> next_start_failure{0};

}  // namespace

std::optional<std::string> start_worker(std::function<void()> body) {
  try {
    if (const int injected = next_start_failure.exchange(0); injected != 0)
      throw std::system_error(std::make_error_code(static_cast<std::errc>(injected)));
    detail::worker_starting();
    std::thread([body = std::move(body)]() mutable {
      body();
      // What the body holds goes first, on the worker's own time.
      body = nullptr;
      detail::worker_body_done();
    }).detach();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

void fail_next_worker_start_for_tests(std::errc error) { next_start_failure = static_cast<int>(error); }

}  // namespace qvg
