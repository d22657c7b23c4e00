#include <mswsock.h>

#include <algorithm>
#include <climits>

#include "resolver.h"
#include "sockets.h"
#include "system_message.h"

namespace qvg::net {
namespace {

// Winsock is started once for the whole process, by the first socket, and
// stays started until it ends.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int clamped(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

Socket open(int type) {
  if (!winsock_started()) return NO_SOCKET;
  const Socket socket = ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket != NO_SOCKET && type == SOCK_DGRAM) {
    // Windows reports an ICMP "port unreachable" for an earlier datagram as
    // WSAECONNRESET on the next receive, even on a socket that is not
    // connected; Linux reports nothing there. A probe to a closed port must
    // not end the listening, so that report is turned off.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  }
  return socket;
}

bool close(Socket socket) { return ::closesocket(socket) == 0; }

int last_error() { return ::WSAGetLastError(); }

bool interrupted(int error) { return error == WSAEINTR; }

bool would_block(int error) { return error == WSAEWOULDBLOCK; }

bool receive_timed_out(int error) { return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK; }

bool connection_reset(int error) { return error == WSAECONNRESET; }

bool set_int_option(Socket socket, int name, int value) {
  return ::setsockopt(socket, SOL_SOCKET, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

std::optional<int> int_option(Socket socket, int name) {
  int value = 0;
  int size = sizeof value;
  if (::getsockopt(socket, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size) != 0 || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

bool set_time_out(Socket socket, int name, std::chrono::microseconds time_out) {
  // Whole milliseconds here, rounded up.
  const auto millis =
      std::max<std::chrono::milliseconds::rep>(std::chrono::ceil<std::chrono::milliseconds>(time_out).count(), 1);
  const DWORD wait = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(millis, MAXDWORD - 1));
  return ::setsockopt(socket, SOL_SOCKET, name, reinterpret_cast<const char*>(&wait), sizeof wait) == 0;
}

bool reset_on_close(Socket socket) {
  const linger at_once{.l_onoff = 1, .l_linger = 0};
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once), sizeof at_once) == 0;
}

// Windows binds a port whose old connections still wait in TIME_WAIT
// without being asked; its SO_REUSEADDR would let a second socket take over
// a port that is in use, which Linux's never does.
bool allow_quick_rebind(Socket) { return true; }

// Winsock has no per-call MSG_DONTWAIT: the socket itself stops blocking.
bool never_wait(Socket socket) {
  u_long on = 1;
  // FIONBIO is an unsigned constant for a signed parameter.
  return ::ioctlsocket(socket, static_cast<long>(FIONBIO), &on) == 0;
}

// Winsock raises no SIGPIPE: a send to a closed connection just fails.
std::ptrdiff_t send_now(Socket socket, const char* data, std::size_t size) {
  return ::send(socket, data, clamped(size), 0);
}

std::ptrdiff_t send(Socket socket, const char* data, std::size_t size) {
  return ::send(socket, data, clamped(size), 0);
}

std::ptrdiff_t receive_now(Socket socket, char* data, std::size_t size) {
  return ::recv(socket, data, clamped(size), 0);
}

std::ptrdiff_t receive(Socket socket, char* data, std::size_t size) { return ::recv(socket, data, clamped(size), 0); }

std::ptrdiff_t send_to(Socket socket, const char* data, std::size_t size, const sockaddr_in& target) {
  return ::sendto(socket, data, clamped(size), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

bool receive_from(Socket socket,
                  char* data,
                  std::size_t size,
                  sockaddr_in& source,
                  std::size_t& datagram_size,
                  bool /*now: the socket never waits already*/) {
  int source_size = sizeof source;
  const int got = ::recvfrom(socket, data, clamped(size), 0, reinterpret_cast<sockaddr*>(&source), &source_size);
  if (got >= 0) {
    datagram_size = static_cast<std::size_t>(got);
    return true;
  }
  // A longer datagram fills the buffer and is reported so; Windows doesn't
  // say how long it was.
  if (::WSAGetLastError() == WSAEMSGSIZE) {
    datagram_size = size + 1;
    return true;
  }
  return false;
}

bool shut_down(Socket socket) { return ::shutdown(socket, SD_BOTH) == 0; }

bool shut_down_sending(Socket socket) { return ::shutdown(socket, SD_SEND) == 0; }

int poll(std::span<pollfd> entries, std::chrono::nanoseconds time_out) {
  // Whole milliseconds, rounded up, so that a wait never ends before its time.
  int millis = -1;
  if (time_out >= std::chrono::nanoseconds::zero()) {
    millis = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
        std::chrono::ceil<std::chrono::milliseconds>(time_out).count(), INT_MAX));
  }
  return ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), millis);
}

bool detail::resolver_ready(std::string& error) {
  if (winsock_started()) return true;
  error = system_message(::WSAGetLastError());
  return false;
}

std::string detail::resolver_message(int status) { return system_message(status); }

}  // namespace qvg::net
