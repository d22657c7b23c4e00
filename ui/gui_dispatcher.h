#pragma once
// The one way worker threads change the window: each change is handed to the
// GUI thread, applied there in the order handed over, and the worker waits
// until it has been applied. Once closed, nothing more is applied.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace qvg {

class DispatchReceiver;

class GuiDispatcher final {
 public:
  // On the GUI thread. `context` lives on it for as long as changes can be
  // applied; by default the application object.
  static std::shared_ptr<GuiDispatcher> create(QObject* context = nullptr);

  ~GuiDispatcher();
  GuiDispatcher(const GuiDispatcher&) = delete;
  GuiDispatcher& operator=(const GuiDispatcher&) = delete;

  // Applies `change` on the GUI thread and returns once it has run (at once
  // when called on the GUI thread itself): true when it ran, also if the
  // dispatcher closed right after. Returns false, without running it, when
  // the dispatcher is or becomes closed before its turn.
  bool apply(std::function<void()> change);

  // GUI thread, when the window closes: later and still-pending changes are
  // dropped, and workers waiting in apply() return false.
  void close();
  bool is_closed() const;

 private:
  friend class DispatchReceiver;

  struct Pending {
    std::uint64_t ticket = 0;
    std::function<void()> change;
  };

  GuiDispatcher();
  // GUI thread: runs the oldest pending change, unless closed meanwhile.
  void _run_next();

  // Made on the GUI thread before any worker starts, then only read; the
  // context owns it, and close() lets it go.
  DispatchReceiver* _receiver = nullptr;
  // The GUI thread, as the standard library names it: a worker asks nothing
  // of Qt to tell whether it is that thread. QThread::currentThread() would
  // take the worker in as a thread of Qt's, whose data Windows' Qt then
  // frees on a watcher thread of its own once the worker has ended, which
  // can be in the middle of the program's exit: a crash or a hang there.
  std::thread::id _gui_thread;
  mutable std::mutex _mutex;
  std::condition_variable _applied;
  bool _closed = false;
  std::deque<Pending> _pending;
  std::uint64_t _next_ticket = 0;
  // Tickets are handled in order, so one counter says which are done and
  // one which of those ran their change (all up to the close).
  std::uint64_t _done_through = 0;
  std::uint64_t _ran_through = 0;
  std::uint64_t _running = 0;  // the ticket whose change runs now, 0 for none
};

}  // namespace qvg
