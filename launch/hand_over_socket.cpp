// Qt's local socket on both sides of the hand-over: the module's code
// (hand_over_socket.h).

#include "hand_over_socket.h"

#include <memory>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "hand_over_message.h"

namespace qvg {

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to be made: a local socket that nobody
// listens on refuses at once.
constexpr int CONNECT_MS = 20;
// What the running copy reads of a connection at a time.
constexpr qint64 READ_CHUNK = 64 * 1024;
// How long the answer, a few bytes into a local socket's empty buffer, may
// take to be written.
constexpr int ANSWER_WRITE_MS = 1000;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Delivery deliver(const std::string& socket_name, const std::string& message, std::chrono::milliseconds answer_time) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socket_name));
  if (!socket.waitForConnected(CONNECT_MS)) return Delivery::no_connection;
  const Clock::time_point deadline = Clock::now() + answer_time;
  socket.write(message.data(), static_cast<qint64>(message.size()));
  std::string answer;
  for (;;) {
    const QByteArray bytes = socket.read(static_cast<qint64>(HAND_OVER_ANSWER.size() - answer.size()));
    answer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (answer.size() == HAND_OVER_ANSWER.size()) {
      return answer == HAND_OVER_ANSWER ? Delivery::answered : Delivery::closed_unanswered;
    }
    if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
      return Delivery::closed_unanswered;
    }
    const int left = remaining_ms(deadline);
    if (left == 0) {
      socket.abort();
      return Delivery::silent;
    }
    if (socket.bytesToWrite() > 0) {
      socket.waitForBytesWritten(left);
    } else {
      socket.waitForReadyRead(left);
    }
  }
}

// The running copy's side, on the GUI thread. A message is taken only once
// its answer is written, so a later start that hears no answer knows its
// files were not taken.
class Connections final : public QObject, public HandOverConnections {
 public:
  Connections(HandOverReceiver receive, HandOverLimits limits)
      : _receive(std::move(receive)), _limits(limits), _server(new QLocalServer(this)) {
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // Connections beyond those being read wait, unread: a few in the
    // server's hands, the next in the system's listen queue, which refuses
    // the rest until there is room.
    _server->setMaxPendingConnections(_limits.waiting);
    _server->setListenBacklogSize(_limits.waiting);
    connect(_server, &QLocalServer::newConnection, this, [this] { _take_connections(); });
  }
  // Closing removes the socket's file, so the next start finds nothing
  // stale; the connections not yet answered close unanswered.
  ~Connections() override { _server->close(); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  bool listen(std::intptr_t listener, const std::string& socket_name, std::string* why) {
    bool listening = false;
    if (listener >= 0) {
      listening = _server->listen(static_cast<qintptr>(listener));
    } else {
      const QString name = QString::fromStdString(socket_name);
      // Whatever lies there is a crashed copy's: the caller holds the lock.
      QLocalServer::removeServer(name);
      listening = _server->listen(name);
    }
    if (!listening && why != nullptr) *why = _server->errorString().toStdString();
    // What waited before the server was made is taken at once.
    if (listening) QTimer::singleShot(0, this, [this] { _take_connections(); });
    return listening;
  }

  int clients() const override { return _clients; }

 private:
  void _take_connections() {
    while (_clients < _limits.clients) {
      QLocalSocket* client = _server->nextPendingConnection();
      if (client == nullptr) return;
      _serve(client);
    }
  }

  void _serve(QLocalSocket* client) {
    ++_clients;
    client->setReadBufferSize(READ_CHUNK);
    auto reader = std::make_shared<HandOverReader>();
    auto finished = std::make_shared<bool>(false);
    auto* limit = new QTimer(client);
    limit->setSingleShot(true);
    // Ends the connection once, whichever comes first: the message, a
    // refusal, the time limit, or the other side going away. A complete
    // message is answered first, and taken only when the answer could be
    // written: a start that has gone reported that its files were not taken.
    const auto finish = [this, client, limit, finished, reader] {
      if (*finished) return;
      *finished = true;
      limit->stop();
      disconnect(client, nullptr, this, nullptr);
      disconnect(limit, nullptr, this, nullptr);
      bool taken = false;
      if (reader->state() == HandOverReader::State::complete && client->state() == QLocalSocket::ConnectedState) {
        client->write(HAND_OVER_ANSWER.data(), static_cast<qint64>(HAND_OVER_ANSWER.size()));
        client->flush();
        if (client->bytesToWrite() > 0) client->waitForBytesWritten(ANSWER_WRITE_MS);
        taken = client->bytesToWrite() == 0 && client->state() == QLocalSocket::ConnectedState;
      }
      client->abort();
      client->deleteLater();
      --_clients;
      if (taken) _receive(reader->paths(), reader->token());
      // The next connection that waits has its turn.
      _take_connections();
    };
    const auto read = [client, reader, finished, finish] {
      if (*finished) return true;
      while (reader->state() == HandOverReader::State::reading && client->bytesAvailable() > 0) {
        const QByteArray bytes = client->read(READ_CHUNK);
        reader->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      }
      if (reader->state() == HandOverReader::State::reading) return false;
      finish();
      return true;
    };
    connect(limit, &QTimer::timeout, this, finish);
    connect(client, &QLocalSocket::readyRead, this, read);
    connect(client, &QLocalSocket::disconnected, this, [read, finish] {
      if (!read()) finish();
    });
    connect(client, &QLocalSocket::errorOccurred, this, [client, read, finish](QLocalSocket::LocalSocketError error) {
      if (error == QLocalSocket::PeerClosedError && read()) return;
      if (client->state() != QLocalSocket::ConnectedState) finish();
    });
    limit->start(_limits.read_time);
    // What arrived while the connection waited its turn.
    read();
  }

  HandOverReceiver _receive;
  HandOverLimits _limits;
  QLocalServer* _server;
  int _clients = 0;
};

HandOverConnections* serve(std::intptr_t listener,
                           const std::string& socket_name,
                           HandOverReceiver receive,
                           HandOverLimits limits,
                           std::string* why) {
  auto connections = std::make_unique<Connections>(std::move(receive), limits);
  if (!connections->listen(listener, socket_name, why)) return nullptr;
  return connections.release();
}

const HandOverSocket SOCKET{&deliver, &serve};

}  // namespace

}  // namespace qvg

const qvg::HandOverSocket* qvg_hand_over_socket_v1() { return &qvg::SOCKET; }
