#include "joined_thread.h"

#include <exception>
#include <mutex>
#include <utility>

namespace qvg {

namespace {

// The refusal a test asked for: which start, counting down, and its errc
// value (0 for none).
struct InjectedFailure {
  std::mutex mutex;
  unsigned starts_before = 0;
  int error = 0;
};

InjectedFailure& injected() {
  static InjectedFailure failure;
  return failure;
}

int take_injected_failure() {
  InjectedFailure& failure = injected();
  std::lock_guard lock(failure.mutex);
  if (failure.error == 0) return 0;
  if (failure.starts_before > 0) {
    --failure.starts_before;
    return 0;
  }
  return std::exchange(failure.error, 0);
}

}  // namespace

JoinedThread::~JoinedThread() { join(); }

std::optional<std::string> JoinedThread::start(std::function<void()> body) {
  join();
  try {
    if (const int error = take_injected_failure(); error != 0)
      throw std::system_error(std::make_error_code(static_cast<std::errc>(error)));
    _thread = std::thread(std::move(body));
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

void JoinedThread::join() {
  if (_thread.joinable()) _thread.join();
}

void fail_joined_thread_start_for_tests(std::errc error, unsigned starts_before) {
  InjectedFailure& failure = injected();
  std::lock_guard lock(failure.mutex);
  failure.starts_before = starts_before;
  failure.error = static_cast<int>(error);
}

}  // namespace qvg
