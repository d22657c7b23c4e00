/*
 * Carries out the socket calls of sockets.h on Linux, mostly one system call each, and turns the
 * results into a bool, an optional or a byte count. A failure leaves its reason in errno, so
 * last_error() must be read before another call changes it. An interrupted call is not repeated
 * here. Whether a call waits is settled by its own flags or by the time-outs set on the socket.
 */
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "resolver.h"
#include "sockets.h"
#include "system_message.h"

namespace qvg::net {

// SOCK_CLOEXEC marks the socket as it is made, so a program that another thread starts meanwhile
// can't inherit it.
Socket open(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); }

bool close(Socket socket) {
  // Linux releases the descriptor even when close() reports an error, so
  // it must not be retried.
  return ::close(socket) == 0;
}

int last_error() { return errno; }

bool interrupted(int error) { return error == EINTR; }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Linux reports a receive time-out as EAGAIN, the same code as a call that must not wait.
bool receive_timed_out(int error) { return would_block(error); }

bool connection_reset(int error) { return error == ECONNRESET; }

bool set_int_option(Socket socket, int name, int value) {
  return ::setsockopt(socket, SOL_SOCKET, name, &value, sizeof value) == 0;
}

std::optional<int> int_option(Socket socket, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(socket, SOL_SOCKET, name, &value, &size) != 0 || size != sizeof value) return std::nullopt;
  return value;
}

bool set_time_out(Socket socket, int name, std::chrono::microseconds time_out) {
  // Zero or less becomes 1 µs, as a zero timeval waits for ever. 1'500'000 µs splits into 1 s and
  // 500'000 µs.
  const auto micros = std::max<std::chrono::microseconds::rep>(time_out.count(), 1);
  const timeval wait{.tv_sec = static_cast<time_t>(micros / 1'000'000),
                     .tv_usec = static_cast<suseconds_t>(micros % 1'000'000)};
  return ::setsockopt(socket, SOL_SOCKET, name, &wait, sizeof wait) == 0;
}

bool reset_on_close(Socket socket) {
  const linger at_once{.l_onoff = 1, .l_linger = 0};
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once) == 0;
}

// Must be set before bind. On Linux it passes over connections in TIME_WAIT but still refuses a
// port with a listener.
bool allow_quick_rebind(Socket socket) { return set_int_option(socket, SO_REUSEADDR, 1); }

// Each call says MSG_DONTWAIT itself; the socket stays as the HTTP library
// handed it over.
bool never_wait(Socket) { return true; }

std::ptrdiff_t send_now(Socket socket, const char* data, std::size_t size) {
  // MSG_NOSIGNAL: a closed connection fails the send instead of ending the
  // process with SIGPIPE.
  return ::send(socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::ptrdiff_t send(Socket socket, const char* data, std::size_t size) {
  return ::send(socket, data, size, MSG_NOSIGNAL);
}

std::ptrdiff_t receive_now(Socket socket, char* data, std::size_t size) {
  return ::recv(socket, data, size, MSG_DONTWAIT);
}

std::ptrdiff_t receive(Socket socket, char* data, std::size_t size) { return ::recv(socket, data, size, 0); }

std::ptrdiff_t send_to(Socket socket, const char* data, std::size_t size, const sockaddr_in& target) {
  return ::sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

bool receive_from(Socket socket,
                  char* data,
                  std::size_t size,
                  sockaddr_in& source,
                  std::size_t& datagram_size,
                  bool now) {
  socklen_t source_size = sizeof source;
  // MSG_TRUNC gives a longer datagram's real length.
  const ssize_t got = ::recvfrom(
      socket, data, size, MSG_TRUNC | (now ? MSG_DONTWAIT : 0), reinterpret_cast<sockaddr*>(&source), &source_size);
  if (got < 0) return false;
  // Can exceed `size`: a 1500-byte datagram read into 1024 bytes gives 1500, with 1024 bytes
  // stored.
  datagram_size = static_cast<std::size_t>(got);
  return true;
}

// The descriptor stays open and still has to be closed.
bool shut_down(Socket socket) { return ::shutdown(socket, SHUT_RDWR) == 0; }

bool shut_down_sending(Socket socket) { return ::shutdown(socket, SHUT_WR) == 0; }

int poll(std::span<pollfd> entries, std::chrono::nanoseconds time_out) {
  if (time_out < std::chrono::nanoseconds::zero()) return ::ppoll(entries.data(), entries.size(), nullptr, nullptr);
  // 1.2 s becomes 1 s and 200'000'000 ns; ppoll takes nanoseconds, so a short wait isn't rounded
  // to whole milliseconds.
  const timespec span{.tv_sec = static_cast<time_t>(time_out.count() / 1'000'000'000),
                      .tv_nsec = static_cast<long>(time_out.count() % 1'000'000'000)};
  return ::ppoll(entries.data(), entries.size(), &span, nullptr);
}

bool detail::resolver_ready(std::string&) { return true; }

std::string detail::resolver_message(int status) {
  // EAI_SYSTEM only says that the reason is in errno, so nothing that changes errno may run
  // between getaddrinfo and this.
  return status == EAI_SYSTEM ? system_message(errno) : ::gai_strerror(status);
}

}  // namespace qvg::net
