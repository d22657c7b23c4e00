#pragma once
// The running copy's side of the hand-over (running_copy.h names the
// words), on the GUI thread. Whatever connects is outside input: a message
// is read only within a time limit and within the bounds of
// hand_over_message.h; anything else is closed without a word, and the
// window goes on. A message is taken only once its answer is written, so a
// later start that hears no answer knows its files were not taken.
//
// On Unix it listens at once with a bare socket and loads Qt's local
// socket (hand_over_socket.h) only when the first connection comes, so that
// a start that is never handed anything never loads QtNetwork.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "hand_over_socket.h"

class QSocketNotifier;

namespace qvg {

class HandOverServer final : public QObject {
 public:
  using Limits = HandOverLimits;
  using Receiver = HandOverReceiver;

  explicit HandOverServer(Receiver receive, Limits limits, QObject* parent = nullptr);
  explicit HandOverServer(Receiver receive, QObject* parent = nullptr);
  ~HandOverServer() override;
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // Listens at `socket_path` for this user only. Whatever lies there is a
  // crashed copy's: the caller holds the lock. On failure, `why` (if
  // given) gets the system's words.
  bool listen(const std::string& socket_path, std::string* why = nullptr);
  // Told, once, when the server could listen but not take its first
  // connection (its module could not be loaded): it listens no more.
  void on_failure(std::function<void(const std::string& why)> told) { _on_failure = std::move(told); }
  // Connections being read now.
  int clients() const { return _connections ? _connections->clients() : 0; }

 private:
  bool _take_over(std::intptr_t listener, std::string* why);
  void _first_connection();

  Receiver _receive;
  Limits _limits;
  std::string _socket_path;
  std::intptr_t _listener = -1;  // listening, not yet served
  QSocketNotifier* _notifier = nullptr;
  std::unique_ptr<HandOverConnections> _connections;
  std::function<void(const std::string& why)> _on_failure;
};

}  // namespace qvg
