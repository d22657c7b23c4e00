/*
 * Runs an httplib server in which each accepted connection carries one request and its open socket
 * stays within reach of a shutdown. A pool thread wraps the socket in a Connection, shows the
 * first line to a callback, and only then lets the library parse the same bytes through that
 * Connection's read and write. Waits watch a shared stopping socket beside their own, so raising
 * it cuts them short. The mutex guards the set of open connections and the start and end flags,
 * which start_serving waits on and stop_serving relies on before it joins the thread.
 */
#include "connection_server.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "sockets.h"

namespace qvg::sim::detail {
namespace {

// Set only while process_and_close_socket handles a connection on this thread and null otherwise,
// so Connection::current() may be called only from code running within that span.
thread_local Connection* t_current = nullptr;

// On failure, or for an address that is not IPv4, ip and port keep the values the caller passed
// in.
template <typename Query>
void name_of(net::Socket fd, Query query, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (query(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) return;
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
  ip = text.data();
  port = ntohs(address.sin_port);
}

}  // namespace

Connection::Connection(net::Socket fd, int timeout_ms, net::Socket stopping)
    : _fd(fd), _timeout_ms(timeout_ms), _stopping(stopping), _buffer(256 * 1024) {}

Connection& Connection::current() { return *t_current; }

// Only shuts the socket down; the descriptor stays open until its owner in
// process_and_close_socket closes it.
void Connection::close() { net::shut_down(_fd); }

bool Connection::send_raw(std::string_view bytes) {
  // From here on read and write return -1, so the library can't mix an answer of its own into the
  // raw bytes.
  _taken = true;
  while (!bytes.empty()) {
    if (!wait(POLLOUT)) return false;
    const std::ptrdiff_t sent = net::send(_fd, bytes.data(), bytes.size());
    if (sent < 0) {
      if (net::interrupted(net::last_error())) continue;
      return false;
    }
    // A send may take only part: of 10 bytes with 4 sent, the last 6 go round again after a new
    // wait.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The reset goes out when the descriptor is closed. _reset makes process_and_close_socket skip its
// shutdown, which would send a FIN first.
void Connection::reset() {
  net::reset_on_close(_fd);
  _taken = true;
  _reset = true;
}

// Peeks without moving _begin, so the library later reads the same line again through read. The
// returned view points into _buffer and holds only until read refills it.
std::optional<std::string_view> Connection::await_request_line() {
  for (;;) {
    const std::string_view unread(_buffer.data() + _begin, _end - _begin);
    const std::size_t line_end = unread.find('\n');
    if (line_end != std::string_view::npos) {
      const std::string_view line = unread.substr(0, line_end);
      return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    }
    // A full buffer without a line end is handed over as it is; receiving into zero free bytes
    // would look like the client's end of stream.
    if (_end == _buffer.size()) return unread;
    if (!wait(POLLIN)) return std::nullopt;
    const ssize_t got = receive(_buffer.data() + _end, _buffer.size() - _end);
    if (got <= 0) return std::nullopt;
    _end += static_cast<std::size_t>(got);
  }
}

// Bytes already buffered count first, because poll no longer sees them on the socket.
bool Connection::is_readable() const { return !_taken && (_begin < _end || wait(POLLIN)); }

bool Connection::is_writable() const { return !_taken && wait(POLLOUT); }

ssize_t Connection::read(char* data, std::size_t size) {
  if (_taken) return -1;
  // The socket is asked only once the buffer is used up. With 100 bytes buffered and a size of 30,
  // successive calls return 30, 30, 30 and 10.
  if (_begin == _end) {
    if (!wait(POLLIN)) return -1;
    const ssize_t got = receive(_buffer.data(), _buffer.size());
    if (got <= 0) return got;
    _begin = 0;
    _end = static_cast<std::size_t>(got);
  }
  const std::size_t taken = std::min(size, _end - _begin);
  std::memcpy(data, _buffer.data() + _begin, taken);
  _begin += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t Connection::write(const char* data, std::size_t size) {
  if (_taken || !wait(POLLOUT)) return -1;
  for (;;) {
    // A client that went away gives an error, not SIGPIPE.
    const std::ptrdiff_t sent = net::send(_fd, data, size);
    if (sent >= 0 || !net::interrupted(net::last_error())) return sent;
  }
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const { name_of(_fd, ::getpeername, ip, port); }

void Connection::get_local_ip_and_port(std::string& ip, int& port) const { name_of(_fd, ::getsockname, ip, port); }

bool Connection::wait(short events) const {
  std::array<pollfd, 2> watched{
      {{.fd = _fd, .events = events, .revents = 0}, {.fd = _stopping, .events = POLLIN, .revents = 0}}};
  for (;;) {
    const int ready = net::poll(watched, std::chrono::milliseconds(_timeout_ms));
    // A timeout gives 0 and so false. Any event on the stopping socket also gives false, even if
    // the connection itself is ready.
    if (ready >= 0 || !net::interrupted(net::last_error())) return ready > 0 && watched[1].revents == 0;
  }
}

ssize_t Connection::receive(char* data, std::size_t size) const {
  for (;;) {
    const std::ptrdiff_t got = net::receive(_fd, data, size);
    if (got >= 0 || !net::interrupted(net::last_error())) return got;
  }
}

ConnectionServer::ConnectionServer(RequestLine request_line, Prepare prepare)
    : _request_line(std::move(request_line)), _prepare(std::move(prepare)) {
  // The library asks for its thread pool just after it counts as running
  // and just before its loop, so this is where serving begins; it offers
  // no other sign.
  new_task_queue = [this]() -> httplib::TaskQueue* {
    auto pool = std::make_unique<httplib::ThreadPool>(CPPHTTPLIB_THREAD_POOL_COUNT);
    {
      std::lock_guard lock(_mutex);
      _serving = true;
    }
    _changed.notify_all();
    return pool.release();
  };
}

ConnectionServer::~ConnectionServer() { stop_serving(); }

// The port must be bound beforehand, since the thread goes straight to listen_after_bind. On
// false, error says why.
bool ConnectionServer::start_serving(std::chrono::milliseconds bound, std::string& error) {
  if (!_stopping.open(error)) return false;
  if (const auto refused = _thread.start([this] {
        std::string failure;
        try {
          if (!listen_after_bind()) failure = "its loop failed";
        } catch (const std::exception& e) {
          failure = e.what();
        }
        {
          std::lock_guard lock(_mutex);
          _ended = true;
          _failure = std::move(failure);
        }
        _changed.notify_all();
      })) {
    error = "cannot start the HTTP server: " + *refused;
    return false;
  }
  std::unique_lock lock(_mutex);
  // _ended wakes the wait as well, so a loop that fails early is reported at once and not after
  // the whole bound.
  if (_changed.wait_for(lock, bound, [this] { return _serving || _ended; }) && _serving) return true;
  error = _ended ? "the HTTP server ended before it served: " + (_failure.empty() ? "no reason given" : _failure)
                 : "the HTTP server did not start within " + std::to_string(bound.count()) + " ms";
  // stop_serving takes _mutex itself and joins a thread that needs it to record its end, so
  // holding it here would deadlock.
  lock.unlock();
  stop_serving();
  return false;
}

void ConnectionServer::stop_serving() {
  // First no new connections, then every open one cut short, so that every
  // serving thread returns; only then join.
  stop();
  close_listener();
  {
    // Under the lock: a connection leaves the set before it is closed, so
    // no descriptor here can have been reused for something else.
    std::lock_guard lock(_mutex);
    // Set under the lock that opened takes: a connection is either in the set and shut down below,
    // or finds _closing and is refused.
    _closing = true;
    _stopping.raise();
    for (const net::Socket connection : _connections) net::shut_down(connection);
  }
  _thread.join();
}

void ConnectionServer::close_listener() {
  // The exchange lets one caller alone take the listener, so it isn't closed twice when stop or an
  // earlier call already took it.
  const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener == INVALID_SOCKET) return;
  net::shut_down(listener);
  net::close(listener);
}

void ConnectionServer::warm_up() {
  // A form, so that the library's form reader sets up its statics too.
  constexpr std::string_view body =
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n"
      "Content-Type: text/plain\r\n\r\nx\r\n--b--\r\n";
  const std::string request =
      "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  httplib::detail::BufferStream stream;
  stream.write(request.data(), request.size());
  bool closed_by_client = false;
  // Runs in memory on the calling thread with no Connection set, so whatever handles this request
  // must not call Connection::current().
  process_request(stream, true, closed_by_client, nullptr);
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  net::UniqueSocket owned(sock);
  if (!opened(sock)) return false;
  Connection connection(sock, WAIT_MS, _stopping.socket());
  t_current = &connection;
  bool served = false;
  const std::optional<std::string_view> line = connection.await_request_line();
  // When the callback returns false, the library never sees the request and the connection just
  // ends.
  if (line && _request_line(*line, connection)) {
    bool closed_by_client = false;
    served = process_request(connection, true, closed_by_client, _prepare);
  }
  // The pool thread goes on to other connections, while this one is a local about to be destroyed.
  t_current = nullptr;
  closed(sock);
  // A FIN, unless the connection is to end with the reset its close sends.
  if (!connection.was_reset()) net::shut_down(sock);
  return served;
}

bool ConnectionServer::opened(net::Socket connection) {
  std::lock_guard lock(_mutex);
  if (_closing) return false;
  _connections.insert(connection);
  return true;
}

void ConnectionServer::closed(net::Socket connection) {
  std::lock_guard lock(_mutex);
  _connections.erase(connection);
}

}  // namespace qvg::sim::detail
