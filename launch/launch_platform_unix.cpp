#include "launch_platform_unix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "identity.h"
#include "system_message.h"

namespace qvg {

namespace {

const std::string LOCK_NAME = std::string(PROGRAM_NAME) + ".lock";
const std::string SOCKET_NAME = std::string(PROGRAM_NAME) + ".socket";

// A folder (not a link to one) of this user's that nobody else may enter.
bool private_folder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<RunningCopyPlace> place_in(const std::string& folder) {
  RunningCopyPlace place{folder + "/" + LOCK_NAME, folder + "/" + SOCKET_NAME};
  // A socket's path must fit its address, with the closing NUL.
  if (place.socket_path.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  return place;
}

}  // namespace

std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

DisplayEnvironment display_environment() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  return {.display = variable("DISPLAY"),
          .wayland_display = variable("WAYLAND_DISPLAY"),
          .qpa_platform = variable("QT_QPA_PLATFORM")};
}

std::string current_folder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : folder.string();
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<RunningCopyPlace> running_copy_place() {
  const char* temp = std::getenv("TMPDIR");
  return choose_running_copy_place(std::getenv("XDG_RUNTIME_DIR"), temp != nullptr && temp[0] == '/' ? temp : "/tmp");
}

std::optional<RunningCopyPlace> choose_running_copy_place(const char* runtime_dir, const std::string& temp_dir) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && private_folder(runtime_dir)) {
    if (std::optional<RunningCopyPlace> place = place_in(runtime_dir)) return place;
  }
  // Anyone may make names in the temporary folder: a folder found there
  // under this name is used only if it is this user's own and closed to
  // everyone else, never made so.
  const std::string own = temp_dir + "/" + PROGRAM_NAME + "-" + std::to_string(::geteuid());
  if (::mkdir(own.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::nullopt;
  if (!private_folder(own)) return std::nullopt;
  return place_in(own);
}

std::optional<std::intptr_t> listen_at(const std::string& socket_path, int backlog, std::string* why) {
  const auto fail = [why](int error) -> std::optional<std::intptr_t> {
    if (why != nullptr) *why = system_message(error);
    return std::nullopt;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(address.sun_path)) return fail(ENAMETOOLONG);
  socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  // A crashed copy's socket; the caller holds the lock.
  ::unlink(socket_path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(socket_path.c_str(), S_IRWXU) != 0 || ::listen(fd, backlog) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  return fd;
}

void end_listening(std::intptr_t listener, const std::string& socket_path) {
  if (listener >= 0) ::close(static_cast<int>(listener));
  ::unlink(socket_path.c_str());
}

std::optional<RunningCopyLock> RunningCopyLock::try_take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return std::nullopt;
  // flock belongs to the open file, which goes when its process ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RunningCopyLock(fd);
}

RunningCopyLock::~RunningCopyLock() {
  if (_handle != NONE) ::close(static_cast<int>(_handle));
}

}  // namespace qvg
