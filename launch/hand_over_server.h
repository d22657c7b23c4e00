#pragma once
// The running copy's side of the hand-over (running_copy.h names the
// words), on the GUI thread. Whatever connects is outside input: a message
// is read only within a time limit and within the bounds of
// hand_over_message.h; anything else is closed without a word, and the
// window goes on. A message is taken only once its answer is written, so a
// later start that hears no answer knows its files were not taken.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace qvg {

class HandOverServer final : public QObject {
 public:
  struct Limits {
    // From the start of a connection's reading to its message's last byte.
    std::chrono::milliseconds read_time{2000};
    // Connections read at the same time. More wait their turn, unread:
    // `waiting` of them taken from the system and as many again in its
    // listen queue; beyond those a later start's connection waits in the
    // system until it times out, and tries again.
    int clients = 8;
    int waiting = 16;
  };
  // Gets each message's paths, in order (none for a start without files),
  // and its activation token (empty for none).
  using Receiver = std::function<void(std::vector<std::string> paths, std::string token)>;

  explicit HandOverServer(Receiver receive, Limits limits, QObject* parent = nullptr);
  explicit HandOverServer(Receiver receive, QObject* parent = nullptr);
  ~HandOverServer() override;
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

  // Listens at `socket_path` for this user only. Whatever lies there is a
  // crashed copy's: the caller holds the lock. On failure, `why` (if
  // given) gets the system's words.
  bool listen(const std::string& socket_path, std::string* why = nullptr);
  // Connections being read now.
  int clients() const { return _clients; }

 private:
  void _take_connections();
  void _serve(QLocalSocket* client);

  Receiver _receive;
  Limits _limits;
  QLocalServer* _server;
  int _clients = 0;
};

}  // namespace qvg
