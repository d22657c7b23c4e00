/*
 * Makes awkward files with plain Linux calls and the standard library, and gives the system's
 * wording for the errors that go with them. An empty optional means the thing was made; a failure
 * throws instead of returning a reason. The two guard classes keep their state in a Held defined
 * here. UnreadableFile changes the file's mode and then the calling thread's capabilities, so it
 * must be destroyed on the thread that built it.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "special_files.h"
#include "system_message.h"

namespace qvg::testing {

bool name_storable(std::string_view name) {
  // The length 2 keeps the NUL in the searched set; as a plain C string it would end after the
  // slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::string> make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
  return std::nullopt;
}

void make_sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  { std::ofstream(path, std::ios::binary); }
  // Growing the empty file leaves a hole that reads as zeros. The file must exist already, hence
  // the stream opened and closed first.
  std::filesystem::resize_file(path, size);
}

std::string missing_file_words() { return system_message(ENOENT); }

std::optional<std::string> make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO: " + system_message(errno));
  return std::nullopt;
}

bool fifos_exist() { return true; }

std::optional<std::string> make_special_files(const std::filesystem::path& folder,
                                              std::vector<std::filesystem::path>& made) {
  made.push_back(folder / "pipe");
  make_fifo(made.back());
  // A socket's name stays in the folder after the socket is closed.
  made.push_back(folder / "socket");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the array holds keeps the last zero of the cleared address
  // as the terminator.
  made.back().string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool bound = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (listener >= 0) ::close(listener);
  if (!bound) throw std::runtime_error("cannot make a socket's name: " + system_message(errno));
  made.emplace_back("/dev/null");
  made.emplace_back("/dev/zero");
  return std::nullopt;
}

// Tests run as root, where the mode alone doesn't keep a file from being
// read: the capabilities that bypass it are dropped for this thread.
struct UnreadableFile::Held {
  std::filesystem::path path;
  __user_cap_header_struct header{};
  // Version 3 of the call splits 64 capability bits over two 32-bit structs, so the kernel fills
  // both.
  __user_cap_data_struct saved[2]{};
  bool dropped = false;
};

UnreadableFile::UnreadableFile(const std::filesystem::path& path) : _held(std::make_unique<Held>()) {
  _held->path = path;
  std::filesystem::permissions(path, std::filesystem::perms::none);
  _held->header.version = _LINUX_CAPABILITY_VERSION_3;
  _held->header.pid = 0;
  if (::syscall(SYS_capget, &_held->header, _held->saved) != 0) return;
  __user_cap_data_struct reduced[2] = {_held->saved[0], _held->saved[1]};
  // Both bits lie in the first word. Permitted stays untouched, which is what lets the destructor
  // raise them again.
  reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
  _held->dropped = ::syscall(SYS_capset, &_held->header, reduced) == 0;
}

UnreadableFile::~UnreadableFile() {
  if (_held->dropped) ::syscall(SYS_capset, &_held->header, _held->saved);
}

bool UnreadableFile::unreadable() const {
  const int probe = ::open(_held->path.c_str(), O_RDONLY);
  // Any failure to open counts, a missing file's too.
  if (probe < 0) return true;
  ::close(probe);
  return false;
}

std::string UnreadableFile::words() const { return system_message(EACCES); }

struct FailingReadFile::Held {
  std::filesystem::path path = "/proc/self/mem";
};

FailingReadFile::FailingReadFile(const std::filesystem::path&) : _held(std::make_unique<Held>()) {}

// Defaulted here, where Held is complete, as unique_ptr needs to delete it.
FailingReadFile::~FailingReadFile() = default;

const std::filesystem::path& FailingReadFile::path() const { return _held->path; }

std::string FailingReadFile::words() const { return system_message(EIO); }

std::optional<std::string> sized_as_empty_with_bytes(std::filesystem::path& path) {
  path = "/proc/cpuinfo";
  return std::nullopt;
}

}  // namespace qvg::testing
