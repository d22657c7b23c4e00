/*
 * Acts as a hand-over client on a bare Unix stream socket. Sending runs on a second thread, so the
 * caller stays free while the other side is slow to read. Starting another write, ending or
 * closing first joins that thread, which can block until the other side reads or closes. Checks
 * for the close also collect what was received.
 */
#include "socket_test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "hand_over_message.h"
#include "wait.h"

namespace qvg::testing {

namespace fs = std::filesystem;

RunningCopyPlace running_copy_place_in(const fs::path& folder) {
  return {(folder / "qel_vardek_gate.lock").string(), (folder / "qel_vardek_gate.socket").string()};
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the array, so the zeroed struct keeps a terminating null.
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  return address;
}

int connect_to(int fd, const std::string& path) {
  const sockaddr_un address = address_of(path);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

RawClient::RawClient(const std::string& socket_path) : _fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  _connected = _fd && connect_to(_fd.get(), socket_path) == 0;
}

RawClient::~RawClient() { finish_writing(); }

void RawClient::write(std::string bytes) {
  // Assigning over a thread that is still joinable would terminate the process.
  finish_writing();
  _writer = std::thread([this, bytes = std::move(bytes)] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL: a copy that closes the connection must not end the test.
      const ssize_t n = ::send(_fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _written = done;
  });
}

std::size_t RawClient::finish_writing() {
  if (_writer.joinable()) _writer.join();
  return _written;
}

void RawClient::end_writing() {
  finish_writing();
  ::shutdown(_fd.get(), SHUT_WR);
}

void RawClient::close() {
  // The writer still uses the descriptor until it is joined.
  finish_writing();
  _fd.close();
}

bool RawClient::closed_by_other_side() {
  for (;;) {
    pollfd watch{_fd.get(), POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    char bytes[256];
    const ssize_t n = ::recv(_fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0) {
      _received.append(bytes, static_cast<std::size_t>(n));
      continue;
    }
    // 0 is an orderly end; an error such as a reset counts as closed too.
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

bool RawClient::answered() {
  // Compared only after the close, so extra bytes make it false.
  return wait_until([&] { return closed_by_other_side(); }) && _received == HAND_OVER_ANSWER;
}

}  // namespace qvg::testing
