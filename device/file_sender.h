#pragma once
// Sends a file's bytes to a connected socket straight from the file, without
// copying them through the program: the upload's file part costs the
// processor far less this way than read into a buffer and sent from it. One
// platform file implements it (file_sender_linux.cpp: sendfile;
// file_sender_win.cpp refuses every part, which then goes as pieces read
// from the file and sent like the rest of the form). Internal.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sockets.h"

namespace qvg::detail {

class FileSender final {
 public:
  struct Result {
    enum class Kind {
      sent,     // `count` bytes went, at least one
      full,     // no room in the socket now; wait until it can take more
      refused,  // not this way: the file ended early, cannot be sent like
                // this, or the connection failed; a plain read and send
                // tells which, in its own words
    };
    Kind kind = Kind::refused;
    std::size_t count = 0;
  };

  // For `socket`, on the thread that sends, for as long as it sends. While
  // it lives, the socket does not block and a connection the peer has closed
  // fails a send instead of ending the process.
  explicit FileSender(net::Socket socket);
  ~FileSender();
  FileSender(const FileSender&) = delete;
  FileSender& operator=(const FileSender&) = delete;

  // Up to `count` bytes of the open file `file` (ReadOnlyFile::native) from
  // `offset` on.
  Result send(std::intptr_t file, std::uint64_t offset, std::size_t count);

 private:
  struct Held;  // what the platform keeps while the sender lives
  std::unique_ptr<Held> _held;
};

}  // namespace qvg::detail
