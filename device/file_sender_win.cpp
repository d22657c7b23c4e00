#include "file_sender.h"

namespace qvg::detail {

// Nothing is kept: every part is refused, and the form's pieces are read
// from the file and sent like the rest of it, as on Linux for a file that
// can't go by sendfile.
struct FileSender::Held {};

FileSender::FileSender(net::Socket) {}

FileSender::~FileSender() = default;

FileSender::Result FileSender::send(std::intptr_t, std::uint64_t, std::size_t) {
  return {.kind = Result::Kind::refused, .count = 0};
}

}  // namespace qvg::detail
