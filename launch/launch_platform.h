#pragma once
// What a start needs of the system it runs on: its arguments and folder,
// what an absolute path looks like, the place where later starts find the
// user's running copy, its bare socket, and the lock that makes exactly one
// start that copy (running_copy.h names the words). Plain C++; one file per
// platform (launch_platform_unix.cpp, launch_platform_win.cpp). Texts are
// UTF-8 on Windows, the system's bytes elsewhere.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvg {

// argv[1] on (on Windows read again from the system, in UTF-8).
std::vector<std::string> arguments_of(int argc, char** argv);
// The folder relative paths start from; empty when it can't be told.
std::string current_folder();
bool is_absolute_path(std::string_view path);

// What the environment says of the displays a window could open on.
struct DisplayEnvironment {
  bool system_display = false;       // Windows: there is always one
  std::string display = {};          // $DISPLAY, empty when unset
  std::string wayland_display = {};  // $WAYLAND_DISPLAY
  std::string qpa_platform = {};     // $QT_QPA_PLATFORM
};
DisplayEnvironment display_environment();

struct RunningCopyPlace {
  // What the lock is taken on: a file (Unix), a mutex's name (Windows).
  std::string lock_path;
  // The local socket's name for Qt: a full path (Unix), a pipe's name
  // (Windows).
  std::string socket_path;
};

// Unix: in $XDG_RUNTIME_DIR when that is an absolute path to a folder of
// this user's that nobody else may enter; otherwise in a folder of the
// user's own under the temporary folder ($TMPDIR, else /tmp), made when
// missing; none when neither folder is fit (another user's, open to
// others). Windows: names that hold the user's security identifier.
std::optional<RunningCopyPlace> running_copy_place();

// The running copy's socket, listening at `socket_path` before anything of
// Qt's network part is loaded: on Unix a bare local socket of this user's
// alone (0700), with a listen queue of `backlog`, whatever lay there
// removed; -1 on Windows, whose named pipe Qt makes itself. None on
// failure, with the system's words in `why` (if given).
std::optional<std::intptr_t> listen_at(const std::string& socket_path, int backlog, std::string* why);
// Closes `listener` unless it is -1, and removes the socket's file.
void end_listening(std::intptr_t listener, const std::string& socket_path);

// Held by the running copy for as long as it lives; the system lets it go
// however the holder ends, a crash included, so it is never stale.
class RunningCopyLock final {
 public:
  // The lock, or none when another process holds it or it can't be made.
  static std::optional<RunningCopyLock> try_take(const std::string& path);

  ~RunningCopyLock();
  RunningCopyLock(RunningCopyLock&& other) noexcept : _handle(std::exchange(other._handle, NONE)) {}
  RunningCopyLock& operator=(RunningCopyLock&& other) noexcept {
    std::swap(_handle, other._handle);
    return *this;
  }
  RunningCopyLock(const RunningCopyLock&) = delete;
  RunningCopyLock& operator=(const RunningCopyLock&) = delete;

 private:
  static constexpr std::intptr_t NONE = -1;
  explicit RunningCopyLock(std::intptr_t handle) : _handle(handle) {}
  std::intptr_t _handle = NONE;  // a file descriptor or a HANDLE
};

}  // namespace qvg
