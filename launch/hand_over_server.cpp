#include "hand_over_server.h"

#include <memory>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "hand_over_message.h"

namespace qvg {

namespace {

// What the running copy reads of a connection at a time.
constexpr qint64 READ_CHUNK = 64 * 1024;
// How long the answer, a few bytes into a local socket's empty buffer, may
// take to be written.
constexpr int ANSWER_WRITE_MS = 1000;

}  // namespace

HandOverServer::HandOverServer(Receiver receive, Limits limits, QObject* parent)
    : QObject(parent), _receive(std::move(receive)), _limits(limits), _server(new QLocalServer(this)) {
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  // Connections beyond those being read wait, unread: a few in the
  // server's hands, the next in the system's listen queue, which refuses
  // the rest until there is room.
  _server->setMaxPendingConnections(_limits.waiting);
  _server->setListenBacklogSize(_limits.waiting);
  connect(_server, &QLocalServer::newConnection, this, [this] { _take_connections(); });
}

HandOverServer::HandOverServer(Receiver receive, QObject* parent) : HandOverServer(std::move(receive), Limits{}, parent) {}

// Closing removes the socket's file, so the next start finds nothing stale;
// the connections not yet answered close unanswered.
HandOverServer::~HandOverServer() { _server->close(); }

bool HandOverServer::listen(const std::string& socket_path, std::string* why) {
  const QString name = QString::fromStdString(socket_path);
  QLocalServer::removeServer(name);
  if (_server->listen(name)) return true;
  if (why != nullptr) *why = _server->errorString().toStdString();
  return false;
}

void HandOverServer::_take_connections() {
  while (_clients < _limits.clients) {
    QLocalSocket* client = _server->nextPendingConnection();
    if (client == nullptr) return;
    _serve(client);
  }
}

void HandOverServer::_serve(QLocalSocket* client) {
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

}  // namespace qvg
