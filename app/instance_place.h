#pragma once
// Where a user's running copy of the program can be found by the user's
// later starts, and the lock that makes exactly one start that copy. Plain
// C++; one file per platform (instance_place_unix.cpp).

#include <optional>
#include <string>

#include "unique_fd.h"

namespace qvg {

struct InstancePlace {
  std::string lock_path;
  std::string socket_path;
};

// In $XDG_RUNTIME_DIR when that is an absolute path to a folder of this
// user's that nobody else may enter; otherwise in a folder of the user's
// own under the temporary folder ($TMPDIR, else /tmp), made when missing.
// None when neither folder is fit (another user's, open to others).
std::optional<InstancePlace> instance_place();
// The same from given values: `runtime_dir` may be null.
std::optional<InstancePlace> instance_place(const char* runtime_dir, const std::string& temp_dir);

// Held by the running copy for as long as it lives; the system lets it go
// however the holder ends, a crash included, so it is never stale.
class InstanceLock final {
 public:
  // The lock, or none when another process holds it or the file can't be
  // opened.
  static std::optional<InstanceLock> try_take(const std::string& path);

 private:
  explicit InstanceLock(UniqueFd fd) : _fd(std::move(fd)) {}
  UniqueFd _fd;
};

}  // namespace qvg
