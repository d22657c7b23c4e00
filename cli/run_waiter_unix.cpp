#include "run_waiter.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace qvg::cli {

// SIGUSR1 only carries the run's end to the main thread; the flag tells it
// from one that someone else sent.
struct RunWaiter::Held {
  sigset_t signals{};
  pthread_t main_thread{};
  std::atomic<bool> finished{false};
};

RunWaiter::RunWaiter() : _held(std::make_unique<Held>()) {
  sigemptyset(&_held->signals);
  sigaddset(&_held->signals, SIGINT);
  sigaddset(&_held->signals, SIGTERM);
  // The terminal closed under an SSH session, and the terminal's quit key:
  // ended as Ctrl+C is, with no core dumped.
  sigaddset(&_held->signals, SIGHUP);
  sigaddset(&_held->signals, SIGQUIT);
  sigaddset(&_held->signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &_held->signals, nullptr);
  _held->main_thread = pthread_self();
}

RunWaiter::~RunWaiter() = default;

void RunWaiter::finished() {
  _held->finished.store(true);
  pthread_kill(_held->main_thread, SIGUSR1);
}

bool RunWaiter::wait() {
  for (;;) {
    int signal = 0;
    if (sigwait(&_held->signals, &signal) != 0) continue;
    if (signal != SIGUSR1) return _held->finished.load();
    if (_held->finished.load()) return true;
  }
}

}  // namespace qvg::cli
