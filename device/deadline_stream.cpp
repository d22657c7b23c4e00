/*
 * Carries one HTTP exchange over a socket that is never allowed to block: a send or receive is
 * tried, and a poll with a deadline does the waiting. Sending gets a fresh deadline for each wait,
 * while reading fixes one at the first read and holds the rest of the answer to it. Reads wait in
 * wait_for(); write() and send_file() reach it through wait_for_room(). The stream interface can
 * only say -1 on failure, so the reason is left in the caller's StreamEvents.
 */
#include "deadline_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sockets.h"

namespace qvg::detail {
namespace {

using SocketName = int (*)(net::Socket, sockaddr*, socklen_t*);

// Serves both ends of the connection, since getpeername and getsockname have the same signature.
// `ip` and `port` are set together or not at all: a failed call or a family other than IPv4 and
// IPv6 leaves the caller's values alone.
void ip_and_port(net::Socket fd, SocketName name, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return;
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) return;
    port = ntohs(v6.sin6_port);
  } else {
    return;
  }
  ip = text;
}

}  // namespace

DeadlineStream::DeadlineStream(socket_t fd, Clock::duration wait, Clock::duration answer_time, StreamEvents& events)
    : _fd(fd), _wait(wait), _answer_time(answer_time), _events(events) {
  // No call of ours waits in the system: every wait is a poll that ends at
  // its deadline.
  net::never_wait(_fd);
}

// The time left is worked out again on each turn, so an interrupted poll goes on with the
// remainder and not with a full wait. A deadline already past gives ran_out without a poll, even
// if the socket is ready.
DeadlineStream::Wait DeadlineStream::wait_for(short events, Clock::time_point until) const {
  std::array<pollfd, 1> entry{{{.fd = _fd, .events = events, .revents = 0}}};
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::ran_out;
    const int ready = net::poll(entry, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    if (ready > 0) return Wait::ready;  // an error or hang-up shows in the recv or send that follows
    if (ready < 0 && !net::interrupted(net::last_error())) return Wait::failed;
  }
}

// Before the first read there is no deadline yet; is_readable() then gets a full answer time from
// now, without starting the clock for the read() that follows.
DeadlineStream::Clock::time_point DeadlineStream::read_deadline() const {
  return _deadline ? *_deadline : Clock::now() + _answer_time;
}

bool DeadlineStream::is_readable() const { return _begin < _end || wait_for(POLLIN, read_deadline()) == Wait::ready; }

bool DeadlineStream::is_writable() const { return wait_for(POLLOUT, Clock::now() + _wait) == Wait::ready; }

ssize_t DeadlineStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (_begin < _end) {
    // Bytes already received are handed out without a look at the deadline. The count may be less
    // than asked: with 10 left and 64 wanted, this gives 10.
    const std::size_t n = std::min(size, _end - _begin);
    std::memcpy(ptr, _buffer.data() + _begin, n);
    _begin += n;
    return static_cast<ssize_t>(n);
  }
  // The library reads only once the request is written whole.
  if (!_deadline) _deadline = Clock::now() + _answer_time;
  // A read at least as large as the buffer goes straight into the caller's memory and saves a
  // copy; a smaller one fills the buffer first.
  const bool buffered = size < _buffer.size();
  for (;;) {
    switch (wait_for(POLLIN, *_deadline)) {
      case Wait::ready:
        break;
      case Wait::ran_out:
        _events.deadline_passed = true;
        return -1;
      case Wait::failed:
        return -1;
    }
    // Never blocking: a wait ends at the deadline, and only poll waits.
    const ssize_t n = net::receive_now(_fd, buffered ? _buffer.data() : ptr, buffered ? _buffer.size() : size);
    // Even after a successful poll the receive can find nothing. The next turn waits again under
    // the same deadline, so this cannot stretch the answer's time.
    if (n < 0 && (net::interrupted(net::last_error()) || net::would_block(net::last_error()))) continue;
    if (n <= 0) return n;  // 0: the device closed the connection
    _events.answer_begun = true;
    if (!buffered) return n;
    // The buffer was used up before this point, so refilling it loses nothing. If 500 bytes arrive
    // for a read of 1, _begin becomes 1 and _end 500, and the next 499 single-byte reads need no
    // system call.
    _begin = 0;
    _end = static_cast<std::size_t>(n);
    const std::size_t taken = std::min(size, _end);
    std::memcpy(ptr, _buffer.data(), taken);
    _begin = taken;
    return static_cast<ssize_t>(taken);
  }
}

DeadlineStream::Wait DeadlineStream::wait_for_room() {
  const Wait waited = wait_for(POLLOUT, Clock::now() + _wait);
  if (waited == Wait::ran_out) _events.write_wait_ran_out = true;
  return waited;
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
  if (_request_sent) return static_cast<ssize_t>(size);
  for (;;) {
    // As much as there is room for, so the next wait starts when this part
    // is in the socket; a wait only when there is no room.
    const ssize_t n = net::send_now(_fd, ptr, size);
    if (n >= 0) return n;
    const int error = net::last_error();
    if (net::interrupted(error)) continue;
    if (!net::would_block(error)) return -1;
    if (wait_for_room() != Wait::ready) return -1;
  }
}

ssize_t DeadlineStream::send_file(std::intptr_t file, std::uint64_t offset, std::size_t count) {
  if (!_file_sender) _file_sender.emplace(_fd);
  for (;;) {
    const FileSender::Result result = _file_sender->send(file, offset, count);
    switch (result.kind) {
      case FileSender::Result::Kind::sent:
        return static_cast<ssize_t>(result.count);
      case FileSender::Result::Kind::refused:
        return 0;
      case FileSender::Result::Kind::full:
        // Leaves only the switch: after the wait for room the same offset and count are tried
        // again.
        break;
    }
    if (wait_for_room() != Wait::ready) return -1;
  }
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip_and_port(_fd, ::getpeername, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip_and_port(_fd, ::getsockname, ip, port);
}

}  // namespace qvg::detail
