#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "read_only_file.h"
#include "regular_file.h"
#include "system_message.h"

namespace qvg {
namespace {

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// A write or a change of size sets the modification time to now, so a file
// cut and written again to its old size still tells that it changed.
ReadOnlyFile::State state_of(const struct stat& info) {
  return {.size = static_cast<std::uint64_t>(info.st_size),
          .written = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path, Failure& failure) {
  if (holds_nul(path)) {
    failure = {.kind = Failure::Kind::cannot_open, .words = "the path holds a NUL byte"};
    return std::nullopt;
  }
  // O_NONBLOCK: a FIFO put in the file's place must not hold the upload
  // waiting for a writer; it is refused below like anything not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure = {.kind = Failure::Kind::cannot_open, .words = system_message(errno)};
    return std::nullopt;
  }
  ReadOnlyFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = {.kind = Failure::Kind::cannot_read, .words = system_message(errno)};
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = {.kind = Failure::Kind::not_regular, .words = {}};
    return std::nullopt;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  file._opened = state_of(info);
  return file;
}

void ReadOnlyFile::close() {
  // Linux releases the descriptor even when close() reports an error.
  if (_handle != NO_FILE) ::close(descriptor(std::exchange(_handle, NO_FILE)));
}

std::optional<ReadOnlyFile::State> ReadOnlyFile::current(std::string& words) const {
  struct stat info {};
  if (::fstat(descriptor(_handle), &info) != 0) {
    words = system_message(errno);
    return std::nullopt;
  }
  return state_of(info);
}

std::ptrdiff_t ReadOnlyFile::read_at(char* data, std::size_t size, std::uint64_t offset, std::string& words) const {
  for (;;) {
    const int injected = injected_read_failure();
    if (injected != 0) errno = injected;
    const ssize_t n = injected != 0 ? -1 : ::pread(descriptor(_handle), data, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) {
      words = system_message(errno);
      return -1;
    }
  }
}

}  // namespace qvg
