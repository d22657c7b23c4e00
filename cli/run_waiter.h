#pragma once
// The main thread's wait for a command run on a worker: it ends when the
// run has finished or when the user interrupts (Ctrl+C, SIGTERM, SIGHUP,
// SIGQUIT; on Windows the console's Ctrl+C, Ctrl+Break or its closing). One
// file per system: run_waiter_unix.cpp (the signals blocked in every thread
// and taken by sigwait), run_waiter_win.cpp (a console control handler).

#include <memory>

namespace qvg::cli {

class RunWaiter final {
 public:
  // On the main thread, before any other thread is started: they inherit
  // what is set up here.
  RunWaiter();
  ~RunWaiter();
  RunWaiter(const RunWaiter&) = delete;
  RunWaiter& operator=(const RunWaiter&) = delete;

  // From the run's thread, once, as its last step.
  void finished();
  // True when the run finished, false when the user interrupted it first.
  bool wait();

 private:
  struct Held;
  std::unique_ptr<Held> _held;
};

}  // namespace qvg::cli
