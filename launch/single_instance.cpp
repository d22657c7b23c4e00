#include "single_instance.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "hand_over_message.h"

namespace qvg {

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries to reach the running copy.
constexpr std::chrono::milliseconds RETRY_PAUSE{20};
// What the running copy reads of a connection at a time.
constexpr qint64 READ_CHUNK = 64 * 1024;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

enum class Delivery {
  no_connection,
  delivered,
  not_taken,
};

// One try: connects at once or not at all (a local socket that nobody
// listens on refuses at once), then writes the whole message.
Delivery deliver(const QString& socket_path, const std::string& message, std::chrono::milliseconds write_time) {
  QLocalSocket socket;
  socket.connectToServer(socket_path);
  if (!socket.waitForConnected(static_cast<int>(RETRY_PAUSE.count()))) return Delivery::no_connection;
  socket.write(message.data(), static_cast<qint64>(message.size()));
  const Clock::time_point deadline = Clock::now() + write_time;
  while (socket.bytesToWrite() > 0) {
    if (remaining_ms(deadline) == 0 || !socket.waitForBytesWritten(remaining_ms(deadline))) {
      socket.abort();
      return Delivery::not_taken;
    }
  }
  // Written means in the system's buffer: the running copy reads it when
  // its GUI thread is free, also after this start has ended.
  socket.disconnectFromServer();
  return Delivery::delivered;
}

}  // namespace

InstanceClaim claim_instance(std::optional<InstancePlace> place,
                             const std::vector<std::string>& files,
                             const std::string& activation_token,
                             ClaimTimes times) {
  InstanceClaim claim;
  claim.place = std::move(place);
  if (!claim.place) return claim;
  const std::optional<std::string> message = encode_hand_over(files, activation_token);
  const QString socket_path = QString::fromStdString(claim.place->socket_path);
  const Clock::time_point deadline = Clock::now() + times.patience;
  for (;;) {
    // Tried again each time: a copy that is ending lets the lock go a
    // moment after it stops listening, and then this start takes its place.
    claim.lock = InstanceLock::try_take(claim.place->lock_path);
    if (claim.lock) {
      claim.role = InstanceClaim::Role::running_copy;
      return claim;
    }
    if (!message) {
      claim.role = InstanceClaim::Role::too_many_files;
      return claim;
    }
    switch (deliver(socket_path, *message, times.write_time)) {
      case Delivery::delivered:
        claim.role = InstanceClaim::Role::handed_over;
        return claim;
      case Delivery::not_taken:
        claim.role = InstanceClaim::Role::not_taken;
        return claim;
      case Delivery::no_connection:
        break;
    }
    if (Clock::now() >= deadline) {
      claim.role = InstanceClaim::Role::alone;
      return claim;
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

std::string launcher_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token != nullptr && token[0] != '\0') return token;
  }
  return {};
}

std::optional<int> later_start_status(const InstanceClaim& claim, std::FILE* err) {
  switch (claim.role) {
    case InstanceClaim::Role::running_copy:
      return std::nullopt;
    case InstanceClaim::Role::handed_over:
      return 0;
    case InstanceClaim::Role::alone:
      if (claim.place) {
        std::fputs("qel_vardek_gate: the copy already running does not answer; this one opens a window of its own\n",
                   err);
      }
      return std::nullopt;
    case InstanceClaim::Role::too_many_files:
      std::fprintf(err,
                   "qel_vardek_gate: the files are too many for the copy already running (at most %zu, of %zu MiB "
                   "in all, each name at most %zu bytes)\n",
                   HAND_OVER_MAX_FILES, HAND_OVER_MAX_BYTES / (1024 * 1024), HAND_OVER_MAX_PATH);
      return 1;
    case InstanceClaim::Role::not_taken:
      std::fputs("qel_vardek_gate: the copy already running did not take the files\n", err);
      return 1;
  }
  return 1;
}

HandOverServer::HandOverServer(Receiver receive, Limits limits, QObject* parent)
    : QObject(parent), _receive(std::move(receive)), _limits(limits), _server(new QLocalServer(this)) {
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server, &QLocalServer::newConnection, this, [this] { _take_connections(); });
}

HandOverServer::HandOverServer(Receiver receive, QObject* parent) : HandOverServer(std::move(receive), Limits{}, parent) {}

// Closing removes the socket's file, so the next start finds nothing stale.
HandOverServer::~HandOverServer() { _server->close(); }

bool HandOverServer::listen(const QString& socket_path) {
  QLocalServer::removeServer(socket_path);
  return _server->listen(socket_path);
}

void HandOverServer::_take_connections() {
  while (QLocalSocket* client = _server->nextPendingConnection()) {
    if (_clients >= _limits.clients) {
      client->abort();
      client->deleteLater();
      continue;
    }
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
  // refusal, the time limit, or the other side going away.
  const auto finish = [this, client, limit, finished] {
    if (*finished) return;
    *finished = true;
    limit->stop();
    disconnect(client, nullptr, this, nullptr);
    disconnect(limit, nullptr, this, nullptr);
    client->abort();
    client->deleteLater();
    --_clients;
  };
  const auto read = [this, client, reader, finished, finish] {
    if (*finished) return true;
    while (reader->state() == HandOverReader::State::reading && client->bytesAvailable() > 0) {
      const QByteArray bytes = client->read(READ_CHUNK);
      reader->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    switch (reader->state()) {
      case HandOverReader::State::reading:
        return false;
      case HandOverReader::State::complete: {
        std::vector<std::string> paths = reader->paths();
        std::string token = reader->token();
        finish();
        _receive(std::move(paths), std::move(token));
        return true;
      }
      case HandOverReader::State::refused:
        finish();
        return true;
    }
    return true;
  };
  connect(limit, &QTimer::timeout, this, finish);
  connect(client, &QLocalSocket::readyRead, this, read);
  connect(client, &QLocalSocket::disconnected, this, [read, finish] {
    // What arrived before the other side went is still to be read.
    if (!read()) finish();
  });
  connect(client, &QLocalSocket::errorOccurred, this, [client, read, finish](QLocalSocket::LocalSocketError error) {
    if (error == QLocalSocket::PeerClosedError && read()) return;
    if (client->state() != QLocalSocket::ConnectedState) finish();
  });
  limit->start(_limits.read_time);
  // A start that wrote its message and ended before this copy took the
  // connection left it all waiting already.
  read();
}

}  // namespace qvg
