#include "console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace qvg::cli {

namespace {
int descriptor(StandardStream stream) { return stream == StandardStream::out ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor: this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool write_all(StandardStream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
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
  if (file == nullptr) {
    error = std::generic_category().message(errno);
    return nullptr;
  }
  // A folder opens here and fails only at the first read, in the middle of
  // the run's lines; refused now, it is told as a list that can't be opened.
  struct stat status {};
  if (::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    error = std::generic_category().message(EISDIR);
    return nullptr;
  }
  return file;
}

std::ptrdiff_t read_some(std::FILE* list, char* data, std::size_t size, std::string& error) {
  for (;;) {
    const ssize_t got = ::read(::fileno(list), data, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = std::generic_category().message(errno);
    return -1;
  }
}

}  // namespace qvg::cli
