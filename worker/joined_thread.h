#pragma once
// A thread its owner waits for: the simulated device's serving threads and
// the benchmarks' own, which must end before what they use goes. Started as
// a worker is, with a thread the system refused as a value, and joined by
// join() or at the latest by the destructor. The program's own workers
// don't wait for anyone and start through start_worker.h instead.
//
// Against MinGW's thread ends (docs/windows.md, "A thread's end under
// MinGW"): the exit's wait of worker_end.h is for detached workers and has
// nothing to do here, since a join returns only once the thread has wholly
// ended, so a joined thread is never still ending when the exit comes. That
// holds only if the owner joins it before the process ends: never leak one
// or leave it running to the exit. The other rule holds as for any thread
// that ends while the program runs: its body keeps no `thread_local` object
// with a destructor.

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace qvg {

// Started, joined and destroyed by one owner thread.
class JoinedThread final {
 public:
  JoinedThread() = default;
  ~JoinedThread();
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

  // Runs `body` on a new thread, once a thread started before has been
  // joined. When the system gives no thread (or no memory for it), `body`
  // never runs, nothing is held, and the failure's own message comes back
  // instead, as from start_worker.
  std::optional<std::string> start(std::function<void()> body);
  // Waits for the thread's end; again, or with no thread, it does nothing.
  void join();
  // A thread was started and is not joined yet.
  bool joinable() const { return _thread.joinable(); }

 private:
  std::thread _thread;
};

// Tests only: the start that comes after `starts_before` more starts of a
// JoinedThread fails with `error`, as if the system had refused the thread;
// every other start works. Apart from the workers' own
// fail_next_worker_start_for_tests, so that a simulated device's thread
// never takes a refusal meant for a worker, nor the other way round.
void fail_joined_thread_start_for_tests(std::errc error, unsigned starts_before = 0);

}  // namespace qvg
