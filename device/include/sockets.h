#pragma once
// The few socket calls whose form differs between the systems, the same for
// every caller: the device link, the simulated device and the tests. The
// rest of the Berkeley interface (bind, getsockname, inet_pton…) is called
// as it is. Berkeley sockets on Linux (sockets_unix.cpp), Winsock 2 on
// Windows (sockets_win.cpp), started once by the first socket opened.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace qvg::net {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
// Errors that callers name.
inline constexpr int ADDRESS_IN_USE = WSAEADDRINUSE;
inline constexpr int ADDRESS_NOT_AVAILABLE = WSAEADDRNOTAVAIL;
inline constexpr int INVALID_ARGUMENT = WSAEINVAL;
#else
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
inline constexpr int ADDRESS_IN_USE = EADDRINUSE;
inline constexpr int ADDRESS_NOT_AVAILABLE = EADDRNOTAVAIL;
inline constexpr int INVALID_ARGUMENT = EINVAL;
#endif

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) for IPv4, not inherited by
// programs this one starts; NO_SOCKET on failure, with last_error() set.
Socket open(int type);
// Closes `socket`; false when the system reported a failure. The socket is
// gone either way and must not be closed again.
bool close(Socket socket);

// The error of this thread's last socket call that failed.
int last_error();
// The call was interrupted before it did anything; make it again.
bool interrupted(int error);
// A call that must not wait found nothing to do now.
bool would_block(int error);
// A receive's time-out (SO_RCVTIMEO) ran out.
bool receive_timed_out(int error);
// The peer ended the connection with a reset.
bool connection_reset(int error);

// An option of level SOL_SOCKET whose value is an int (SO_BROADCAST,
// SO_REUSEADDR, SO_RCVBUF).
bool set_int_option(Socket socket, int name, int value);
// Such an option's value as the system reports it; nothing on failure.
std::optional<int> int_option(Socket socket, int name);
// SO_RCVTIMEO or SO_SNDTIMEO; at least a millisecond, since zero waits for
// ever.
bool set_time_out(Socket socket, int name, std::chrono::microseconds time_out);
// A close that sends a TCP reset and drops what is unsent.
bool reset_on_close(Socket socket);
// A listening port that was in use a moment ago can be bound again at once,
// but a port another socket listens on is never shared.
bool allow_quick_rebind(Socket socket);

// The calls below that "never wait" need this first on the socket; until
// the socket is closed its other calls don't wait either.
bool never_wait(Socket socket);

// Sends what fits now of `size` bytes, never waiting; a peer that has gone
// fails the send instead of ending the process. -1 on failure.
std::ptrdiff_t send_now(Socket socket, const char* data, std::size_t size);
// Sends, waiting for room as the socket's time-out allows.
std::ptrdiff_t send(Socket socket, const char* data, std::size_t size);
// Receives what has come, never waiting; 0 when the peer closed, -1 on failure.
std::ptrdiff_t receive_now(Socket socket, char* data, std::size_t size);
// Receives, waiting as the socket's time-out allows.
std::ptrdiff_t receive(Socket socket, char* data, std::size_t size);

std::ptrdiff_t send_to(Socket socket, const char* data, std::size_t size, const sockaddr_in& target);
// One datagram into `data`, and its sender. `datagram_size` is its whole
// length, more than `size` when it was longer than the buffer (then only
// its first `size` bytes are kept). False on failure.
bool receive_from(Socket socket,
                  char* data,
                  std::size_t size,
                  sockaddr_in& source,
                  std::size_t& datagram_size,
                  bool now = false);

// Ends both directions of a connection; a thread waiting on it wakes.
bool shut_down(Socket socket);
// Sends the peer a FIN: nothing more goes, what comes can still be read.
bool shut_down_sending(Socket socket);

// Waits until one of `entries` is ready (POLLIN, POLLOUT) or `time_out` has
// passed; negative waits for ever. The number of ready entries, 0 when the
// time ran out, -1 on failure.
int poll(std::span<pollfd> entries, std::chrono::nanoseconds time_out);
inline constexpr std::chrono::nanoseconds FOR_EVER{-1};

// The first IPv4 address of a host name (a numeric address as it is),
// looked up by the system's resolver, which may take its time; false with
// the resolver's words in `error`.
bool resolve_ipv4(const std::string& name, in_addr& address, std::string& error);

// Owns one socket and closes it once.
class UniqueSocket final {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(Socket socket) : _socket(socket) {}
  ~UniqueSocket() { close(); }

  UniqueSocket(UniqueSocket&& other) noexcept : _socket(std::exchange(other._socket, NO_SOCKET)) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
      close();
      _socket = std::exchange(other._socket, NO_SOCKET);
    }
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  Socket get() const { return _socket; }
  explicit operator bool() const { return _socket != NO_SOCKET; }

  // Closes now and says whether that worked; the socket is gone either way.
  bool close() {
    if (_socket == NO_SOCKET) return true;
    return net::close(std::exchange(_socket, NO_SOCKET));
  }

 private:
  Socket _socket = NO_SOCKET;
};

}  // namespace qvg::net
