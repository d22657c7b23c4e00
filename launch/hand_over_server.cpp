#include "hand_over_server.h"

#include <QSocketNotifier>

#include "launch_platform.h"

namespace qvg {

HandOverServer::HandOverServer(Receiver receive, Limits limits, QObject* parent)
    : QObject(parent), _receive(std::move(receive)), _limits(limits) {}

HandOverServer::HandOverServer(Receiver receive, QObject* parent)
    : HandOverServer(std::move(receive), Limits{}, parent) {}

// The socket's file goes with the server, so the next start finds nothing
// stale; the connections not yet answered close unanswered.
HandOverServer::~HandOverServer() {
  delete _notifier;
  _connections.reset();
  if (!_socket_path.empty()) end_listening(_listener, _socket_path);
}

bool HandOverServer::listen(const std::string& socket_path, std::string* why) {
  const std::optional<std::intptr_t> listener = listen_at(socket_path, _limits.waiting, why);
  if (!listener) return false;
  _socket_path = socket_path;
  // Where no bare socket listens (Windows), Qt's does, at once.
  if (*listener < 0) return _take_over(-1, why);
  _listener = *listener;
  _notifier = new QSocketNotifier(static_cast<qintptr>(_listener), QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, [this] { _first_connection(); });
  return true;
}

bool HandOverServer::_take_over(std::intptr_t listener, std::string* why) {
  const LoadedHandOverSocket& loaded = hand_over_socket();
  if (loaded.socket == nullptr) {
    if (why != nullptr) *why = loaded.error;
    return false;
  }
  _connections.reset(loaded.socket->serve(listener, _socket_path, _receive, _limits, why));
  return _connections != nullptr;
}

void HandOverServer::_first_connection() {
  _notifier->setEnabled(false);
  _notifier->deleteLater();
  _notifier = nullptr;
  std::string why;
  if (_take_over(_listener, &why)) {
    // Qt's server holds it now.
    _listener = -1;
    return;
  }
  end_listening(_listener, _socket_path);
  _listener = -1;
  _socket_path.clear();
  if (_on_failure) _on_failure(why);
}

}  // namespace qvg
