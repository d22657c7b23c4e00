#include "gui_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qvg {

std::shared_ptr<GuiDispatcher> GuiDispatcher::create(QObject* context) {
  return std::shared_ptr<GuiDispatcher>(
      new GuiDispatcher(context != nullptr ? context : QCoreApplication::instance()));
}

GuiDispatcher::GuiDispatcher(QObject* context)
    : _context(context), _gui_thread(context != nullptr ? context->thread() : nullptr) {}

bool GuiDispatcher::apply(std::function<void()> change) {
  // Closed comes first: once the window has gone, a worker that is still
  // running touches nothing of Qt's, which may be gone too.
  if (is_closed() || _context == nullptr) return false;
  if (QThread::currentThread() == _gui_thread) {
    change();
    return true;
  }

  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    ticket = ++_next_ticket;
    // Posting under the lock keeps the tickets in the event queue in the
    // same order as their numbers.
    QMetaObject::invokeMethod(
        _context,
        [self = shared_from_this(), ticket, change = std::move(change)] {
          bool run = false;
          {
            std::lock_guard run_lock(self->_mutex);
            run = !self->_closed;
            if (run) self->_running = ticket;
          }
          if (run) change();
          {
            std::lock_guard done_lock(self->_mutex);
            self->_running = 0;
            self->_done_through = ticket;
            if (run) self->_ran_through = ticket;
          }
          self->_applied.notify_all();
        },
        Qt::QueuedConnection);
  }

  // The wait releases the lock, so the GUI thread can take it meanwhile.
  std::unique_lock lock(_mutex);
  // A close releases the worker at once, unless its change is running right
  // then: the change may hold references into this call, so it must end first.
  _applied.wait(lock, [&] { return _done_through >= ticket || (_closed && _running != ticket); });
  // Closed after the change ran still counts as applied: what the change
  // did has happened, and the worker may go on from it.
  return _ran_through >= ticket;
}

void GuiDispatcher::close() {
  {
    std::lock_guard lock(_mutex);
    _closed = true;
  }
  _applied.notify_all();
}

bool GuiDispatcher::is_closed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

}  // namespace qvg
