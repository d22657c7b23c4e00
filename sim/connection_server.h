#pragma once
// The HTTP side's connections: each accepted socket as the HTTP library reads
// and writes it, and a server that serves every connection itself, so that
// stopping can cut every open one short and a route can end its own without
// an answer. One request per connection: the program and curl send no more.
// Internal to this library.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "joined_thread.h"
#include "sockets.h"
#include "wakeup.h"

namespace qvg::sim::detail {

// One accepted connection. Reads go through a buffer, since the library
// reads request headers byte by byte.
class Connection final : public httplib::Stream {
 public:
  // `timeout_ms` bounds each single wait for the client; `stopping` (a
  // Wakeup's socket) ends every wait at once when it becomes readable.
  Connection(net::Socket fd, int timeout_ms, net::Socket stopping);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection the calling server thread is serving; routes reach it
  // this way, since the library hands them only the request.
  static Connection& current();

  // Ends the connection at once without an answer; the library's own answer
  // then finds it closed.
  void close();
  // Writes `bytes` as they are, each wait bounded as the library's; from now
  // on the library's own answer goes nowhere. False when the client went
  // away or stopping cut the connection.
  bool send_raw(std::string_view bytes);
  // Ends the connection with a TCP reset instead of a FIN, once the server
  // has done with it; the library's own answer goes nowhere.
  void reset();
  bool was_reset() const { return _reset; }

  // Waits until the request line has arrived, keeping it for the library,
  // and returns it without its line end (cut where it fills the buffer);
  // none when the client closed or went silent first.
  std::optional<std::string_view> await_request_line();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* data, std::size_t size) override;
  ssize_t write(const char* data, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return _fd; }

 private:
  bool wait(short events) const;
  ssize_t receive(char* data, std::size_t size) const;

  const net::Socket _fd;
  const int _timeout_ms;
  const net::Socket _stopping;
  std::vector<char> _buffer;
  std::size_t _begin = 0;
  std::size_t _end = 0;
  bool _taken = false;  // a route answers on the socket itself
  bool _reset = false;
};

class ConnectionServer final : public httplib::Server {
 public:
  using Prepare = std::function<void(httplib::Request&)>;
  // False: close the connection without reading on.
  using RequestLine = std::function<bool(std::string_view line, Connection& connection)>;

  // `request_line` sees each request line before the library reads the
  // headers; `prepare` sees each request after its headers, before it is
  // routed.
  ConnectionServer(RequestLine request_line, Prepare prepare);
  ~ConnectionServer() override;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Serves one form from memory on the calling thread before any serving
  // thread exists, so that the library's form reader builds here the header
  // pattern (a std::regex) it keeps in a function-local static. The check
  // that skips building it again runs inside the library, which is not built
  // for the thread sanitizer: without this, two first uploads served at once
  // look to it as if they raced, the build's writes against the other's
  // match. Before the routes are installed, so that the request reaches none.
  void warm_up();

  // Serves the bound port on a thread of its own once its loop runs, which
  // it waits for up to `bound`. On failure says why in `error` and leaves
  // no thread behind.
  bool start_serving(std::chrono::milliseconds bound, std::string& error);
  // Takes no more connections, cuts every open one short so that every
  // serving thread returns, and waits for them all.
  void stop_serving();

 private:
  // Each wait for the client; stopping cuts it short.
  static constexpr int WAIT_MS = 5000;

  bool process_and_close_socket(socket_t sock) override;
  bool opened(net::Socket connection);
  void closed(net::Socket connection);
  // Closes the listening socket even before the loop runs, when the
  // library's stop() would do nothing; the loop then ends as it begins.
  void close_listener();

  const RequestLine _request_line;
  const Prepare _prepare;
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _serving = false;  // the loop runs
  bool _ended = false;    // the serving thread is done
  std::string _failure;   // why it ended, when it ended early
  bool _closing = false;
  std::set<net::Socket> _connections;
  // Raised by the stop: wakes every wait for a client at once. Cutting the
  // connections short wakes them on Linux, but not always under Wine,
  // where a wait that begins just after the cut can sit out its time.
  Wakeup _stopping;
  JoinedThread _thread;
};

}  // namespace qvg::sim::detail
