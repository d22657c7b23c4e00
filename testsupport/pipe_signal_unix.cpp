/*
 * Sets and checks both halves of SIGPIPE's state: its handling, shared by the whole process, and
 * its blocking, kept per thread, so both functions belong on the same thread.
 */
#include <pthread.h>

#include <csignal>

#include "pipe_signal.h"

namespace qvg::testing {

void default_pipe_signal() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

std::optional<std::string> pipe_signal_changed() {
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  struct sigaction handling {};
  ::sigaction(SIGPIPE, nullptr, &handling);
  if (sigismember(&blocked, SIGPIPE) == 1) return "SIGPIPE left blocked";
  if (handling.sa_handler != SIG_DFL) return "SIGPIPE's handling changed";
  return std::nullopt;
}

}  // namespace qvg::testing
