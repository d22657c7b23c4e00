/*
 * Passes bytes between the program and its descriptors with plain write() and read() calls,
 * repeating those a signal cut short. Failures come back as values whose text is made from errno.
 * The descriptors have to be prepared before the first write, because that step also decides how a
 * closed pipe shows up here.
 */
#include "console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "system_message.h"

namespace qvg::cli {

namespace {
int descriptor(StandardStream stream) { return stream == StandardStream::out ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Going upwards matters: with 0 and 1 both closed, 0 is filled first, so the next open()
    // yields 1.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor: this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
  // With the signal ignored, write() fails with EPIPE, which write_all turns into reader_gone.
  std::signal(SIGPIPE, SIG_IGN);
}

WriteOutcome write_all(StandardStream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return {WriteOutcome::Kind::reader_gone, {}};
      return {WriteOutcome::Kind::failed, system_message(errno)};
    }
    // A write may take only part: after 4 of 10 bytes, the loop goes on with the other 6.
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

bool is_terminal(StandardStream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminal_columns(StandardStream stream) {
  winsize size{};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::FILE* open_list(const std::string& path, std::string& error) {
  if (path == "-") return stdin;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) error = system_message(errno);
  return file;
}

namespace {
// PATH_MAX, with the NUL that ends a path for the system not counted:
// what the other end of a pipe such as find -print0 can name.
constexpr std::size_t LONGEST_PATH = 4096;
}  // namespace

std::size_t longest_entry_bytes() { return LONGEST_PATH; }

// An entry of 4096 bytes passes; one of 4097 does not.
bool longer_than_any_path(std::string_view entry) { return entry.size() > LONGEST_PATH; }

std::string longest_path_words() { return std::to_string(LONGEST_PATH) + " bytes"; }

std::ptrdiff_t read_some(std::FILE* list, char* data, std::size_t size, std::string& error) {
  for (;;) {
    const ssize_t got = ::read(::fileno(list), data, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = system_message(errno);
    return -1;
  }
}

}  // namespace qvg::cli
