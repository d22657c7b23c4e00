#pragma once
// How a program that runs until it is told to stop (the simulated device,
// the benchmarks' sink) waits for that: SIGINT and SIGTERM are blocked in
// the thread that builds this and in every thread it starts afterwards, so
// only wait() takes them. Built on the main thread before any other thread
// starts. Unix only: these programs run from the Linux build.

#include <pthread.h>
#include <signal.h>

namespace qvg::sim {

class InterruptWait final {
 public:
  InterruptWait() {
    sigemptyset(&_signals);
    sigaddset(&_signals, SIGINT);
    sigaddset(&_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &_signals, nullptr);
  }

  // Until SIGINT or SIGTERM comes.
  void wait() const {
    int signal = 0;
    sigwait(&_signals, &signal);
  }

 private:
  sigset_t _signals{};
};

}  // namespace qvg::sim
