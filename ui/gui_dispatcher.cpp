#include "gui_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace qvg {

// Lives on the GUI thread; each queued call of drain() runs the oldest
// change handed over. The call carries no data: the change itself passes
// from worker to GUI thread through the dispatcher's own queue and lock, so
// every handed-over byte is ordered by a lock that ThreadSanitizer sees,
// whatever Qt's event queue uses inside.
class DispatchReceiver final : public QObject {
  Q_OBJECT

 public:
  DispatchReceiver(std::weak_ptr<GuiDispatcher> dispatcher, QObject* parent)
      : QObject(parent), _dispatcher(std::move(dispatcher)) {}

 public slots:
  void drain() {
    if (auto dispatcher = _dispatcher.lock()) dispatcher->_run_next();
  }

 private:
  std::weak_ptr<GuiDispatcher> _dispatcher;
};

std::shared_ptr<GuiDispatcher> GuiDispatcher::create(QObject* context) {
  if (context == nullptr) context = QCoreApplication::instance();
  std::shared_ptr<GuiDispatcher> dispatcher(new GuiDispatcher());
  if (context != nullptr) dispatcher->_receiver = new DispatchReceiver(dispatcher, context);
  return dispatcher;
}

GuiDispatcher::GuiDispatcher() : _gui_thread(std::this_thread::get_id()) {}

GuiDispatcher::~GuiDispatcher() = default;

bool GuiDispatcher::apply(std::function<void()> change) {
  // Closed comes first: once the window has gone, a worker that is still
  // running touches nothing of Qt's, which may be gone too.
  if (is_closed() || _receiver == nullptr) return false;
  if (std::this_thread::get_id() == _gui_thread) {
    change();
    return true;
  }

  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    ticket = ++_next_ticket;
    _pending.push_back(Pending{ticket, std::move(change)});
    // Under the lock, so that close() cannot come between the check and the
    // post and leave a call aimed at a receiver that is going away. One call
    // per change, and each takes the oldest, so changes run in ticket order.
    QMetaObject::invokeMethod(_receiver, "drain", Qt::QueuedConnection);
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

void GuiDispatcher::_run_next() {
  Pending next;
  bool run = false;
  {
    std::lock_guard lock(_mutex);
    if (_pending.empty()) return;
    next = std::move(_pending.front());
    _pending.pop_front();
    run = !_closed;
    if (run) _running = next.ticket;
  }
  // Only the GUI thread closes, and it is here: nothing closes while the
  // change runs unless the change itself closes the window.
  if (run) next.change();
  {
    std::lock_guard lock(_mutex);
    _running = 0;
    _done_through = next.ticket;
    if (run) _ran_through = next.ticket;
  }
  _applied.notify_all();
}

void GuiDispatcher::close() {
  {
    std::lock_guard lock(_mutex);
    if (_closed) return;
    _closed = true;
    // Changes not yet run never will be; workers waiting for them go on.
    _pending.clear();
  }
  _applied.notify_all();
  // The GUI thread is the one closing, so the receiver can go here; calls
  // still queued for it are dropped with it.
  if (_receiver != nullptr) _receiver->deleteLater();
}

bool GuiDispatcher::is_closed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

}  // namespace qvg

#include "gui_dispatcher.moc"
