#pragma once
// What the tests of the hand-over share: the place of the lock and the
// socket in a folder, and a client that does on the socket whatever
// another process of the user's might, with the bare system calls.

#include <sys/un.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "launch_platform.h"
#include "non_copyable.h"
#include "unique_fd.h"

namespace qvg::testing {

// The place in `folder`: the lock and the socket, as in a runtime folder (a scratch
// folder is private, as a runtime folder is).
RunningCopyPlace running_copy_place_in(const std::filesystem::path& folder);

sockaddr_un address_of(const std::string& path);
int connect_to(int fd, const std::string& path);

class RawClient final : private NonCopyable {
 public:
  explicit RawClient(const std::string& socket_path);
  ~RawClient();

  bool connected() const { return _connected; }

  // Writes all of `bytes` from a thread of its own, as far as the other
  // side takes them.
  void write(std::string bytes);
  // Waits for the writing to end; how much was written.
  std::size_t finish_writing();
  // Writes no more, as a start that ended does, but still sees what the
  // other side does.
  void end_writing();
  void close();
  // Whether the other side has closed the connection; what it wrote before
  // is kept in received().
  bool closed_by_other_side();
  // What the other side wrote so far, as closed_by_other_side() read it.
  const std::string& received() const { return _received; }
  // Waits (within testing::wait_until's bound) for the other side to
  // close; whether it answered the hand-over before it did.
  bool answered();

 private:
  UniqueFd _fd;
  bool _connected = false;
  std::thread _writer;
  std::atomic<std::size_t> _written{0};
  std::string _received;
};

}  // namespace qvg::testing
