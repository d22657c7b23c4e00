/*
 * Serves one connection at a time on a thread of its own: it accepts, reads the request whole,
 * counts it, then sends the answer at the set pace. Each wait also watches an eventfd that the
 * destructor signals, so stopping does not depend on the client or the interval. The eventfd is
 * not read back, so once signalled it stays ready and ends the later waits too, which unwinds the
 * thread from any depth.
 */
#include "trickling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace qvg::testing {
namespace {

// -1: stopped or failed, 1: `fd` is ready.
int wait_for(int fd, short events, int wake, int timeout_ms) {
  pollfd entries[2] = {{.fd = fd, .events = events, .revents = 0}, {.fd = wake, .events = POLLIN, .revents = 0}};
  for (;;) {
    const int ready = ::poll(entries, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    // The stop signal is checked before `fd`, so it wins when both are ready.
    if (ready < 0 || (entries[1].revents & POLLIN) != 0) return -1;
    // An error or hang-up on `fd` counts as ready as well; the recv or send that follows reports
    // it.
    return ready > 0 ? 1 : 0;
  }
}

}  // namespace

TricklingServer::TricklingServer(Options options)
    : _options(std::move(options)),
      _listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      _wake(::eventfd(0, EFD_CLOEXEC)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is left at 0, so the system picks a free one, and getsockname writes it back into
  // `address`.
  if (!_listener || !_wake || ::bind(_listener.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::listen(_listener.get(), 8) != 0 ||
      ::getsockname(_listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the trickling server did not start");
  }
  _port = ntohs(address.sin_port);
  // Started last, since the thread uses the sockets at once.
  _thread = std::thread([this] { serve(); });
}

// Order: wake the thread out of any wait, then join, then the sockets close.
TricklingServer::~TricklingServer() {
  const std::uint64_t one = 1;
  // An eventfd takes writes of 8 bytes, hence the 64-bit value.
  [[maybe_unused]] const ssize_t written = ::write(_wake.get(), &one, sizeof one);
  _thread.join();
}

Endpoint TricklingServer::endpoint() const { return Endpoint{.ip = "127.0.0.1", .port = _port}; }

// A sleep that the stop signal can cut short: running out of time is the normal outcome. A signal
// handler's interruption also returns true, just earlier than `span`.
bool TricklingServer::pause(std::chrono::milliseconds span) const {
  pollfd entry{.fd = _wake.get(), .events = POLLIN, .revents = 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(span.count()));
  return ready == 0 || (ready < 0 && errno == EINTR);
}

void TricklingServer::serve() {
  for (;;) {
    if (wait_for(_listener.get(), POLLIN, _wake.get(), -1) < 0) return;
    const UniqueFd connection(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    if (!read_request(connection.get())) continue;
    // Counted before the answer starts, so a test can see the request while the answer is still
    // trickling.
    _requests.fetch_add(1);
    trickle(connection.get());
  }
}

// The head up to its blank line, then Content-Length bytes of body.
bool TricklingServer::read_request(int fd) {
  std::string head;
  std::uint64_t body_left = 0;
  bool in_body = false;
  char buffer[64 * 1024];
  for (;;) {
    // Checked before waiting, as a request without a body is complete with its head and the client
    // may send nothing more.
    if (in_body && body_left == 0) return true;
    if (wait_for(fd, POLLIN, _wake.get(), -1) < 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::size_t used = static_cast<std::size_t>(n);
    if (!in_body) {
      head.append(buffer, used);
      // The whole head so far is searched, because the blank line may arrive split over two reads.
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::string lower = head.substr(0, end);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t length = lower.find("\r\ncontent-length:");
      // The 17 skips the 2 bytes of the line break and the 15 of "content-length:". strtoull
      // passes over the spaces after it and stops at the line's end. Without the header the body
      // counts as empty.
      if (length != std::string::npos) body_left = std::strtoull(lower.c_str() + length + 17, nullptr, 10);
      // With 100 bytes read and the blank line at 80, 16 belong to the body; of a Content-Length
      // of 50 that leaves 34.
      used = head.size() - (end + 4);  // body bytes that came with the head
      in_body = true;
    }
    // The min keeps the unsigned count from wrapping when more bytes arrive than were announced.
    body_left -= std::min<std::uint64_t>(body_left, used);
  }
}

void TricklingServer::trickle(int fd) {
  const std::string& at_once = _options.at_once;
  for (std::size_t sent = 0; sent < at_once.size();) {
    if (wait_for(fd, POLLOUT, _wake.get(), -1) < 0) return;
    const ssize_t n = ::send(fd, at_once.data() + sent, at_once.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // One send may take just part of the data, so the loop goes on from where it ended.
    sent += static_cast<std::size_t>(n);
  }
  const std::string& trickled = _options.trickled;
  for (std::size_t sent = 0; _options.endless || sent < trickled.size(); ++sent) {
    // The pause comes before each byte: at the default 100 ms, five bytes take about half a
    // second.
    if (!pause(_options.interval)) return;
    // Past the end of `trickled`, which happens when endless, filler follows: "ab" goes out as a,
    // b, x, x and so on.
    const char byte = sent < trickled.size() ? trickled[sent] : 'x';
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;  // the program gave up and closed
  }
  // All sent: hold the connection until the program closes it.
  char byte = 0;
  // Further bytes from the program are dropped; its close makes recv return 0, which ends the
  // wait.
  while (wait_for(fd, POLLIN, _wake.get(), -1) > 0 && ::recv(fd, &byte, 1, 0) > 0) {
  }
}

}  // namespace qvg::testing
