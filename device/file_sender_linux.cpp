#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <ctime>

#include "file_sender.h"

namespace qvg::detail {

// sendfile has no MSG_NOSIGNAL: a send to a connection the peer has closed
// raises SIGPIPE at the sending thread. So SIGPIPE is blocked for this
// thread while the sender lives, and the one such a send left pending is
// taken away before the old mask comes back; the process's own handling of
// SIGPIPE is never touched.
struct FileSender::Held {
  int socket = -1;
  int old_flags = -1;  // the socket's, when they had to change
  sigset_t pipe{};
  sigset_t old_mask{};
  bool pending_before = false;  // a SIGPIPE that was not ours to take
  bool broken_pipe = false;     // a send of ours failed with EPIPE
};

FileSender::FileSender(net::Socket socket) : _held(std::make_unique<Held>()) {
  Held& held = *_held;
  held.socket = socket;
  sigemptyset(&held.pipe);
  sigaddset(&held.pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &held.pipe, &held.old_mask);
  if (sigismember(&held.old_mask, SIGPIPE) == 1) {
    sigset_t pending;
    held.pending_before = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0) {
    held.old_flags = flags;
  }
}

FileSender::~FileSender() {
  Held& held = *_held;
  if (held.old_flags >= 0) ::fcntl(held.socket, F_SETFL, held.old_flags);
  if (held.broken_pipe && !held.pending_before) {
    const timespec now{};
    while (::sigtimedwait(&held.pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &held.old_mask, nullptr);
}

FileSender::Result FileSender::send(std::intptr_t file, std::uint64_t offset, std::size_t count) {
  Held& held = *_held;
  for (;;) {
    auto at = static_cast<off_t>(offset);
    const ssize_t sent = ::sendfile(held.socket, static_cast<int>(file), &at, count);
    if (sent > 0) return {.kind = Result::Kind::sent, .count = static_cast<std::size_t>(sent)};
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {.kind = Result::Kind::full, .count = 0};
    if (sent < 0 && errno == EPIPE) held.broken_pipe = true;
    return {.kind = Result::Kind::refused, .count = 0};
  }
}

}  // namespace qvg::detail
