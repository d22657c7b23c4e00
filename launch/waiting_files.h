#pragma once
// The waiting files: those given to the program from outside the window
// (its command line, or a later start's hand-over) wait here until the send
// tab is online; and the info line's word about them. Plain C++: it decides
// when files go to the send tab, once each; window_files.h carries that
// out. Paths are launch_platform.h's texts (bytes on Unix, UTF-8 on
// Windows).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvg {

class WaitingFiles final {
 public:
  // Whether a path names a regular file now (links followed).
  using FileCheck = std::function<bool(const std::string& path)>;

  // Starts offline, as the window does.
  explicit WaitingFiles(FileCheck is_regular_file = {});

  // Paths that arrived, in order; only regular files are kept, as a drop
  // keeps them. Online: what goes to the send tab now, like one drop (also
  // when nothing is kept of them, as a drop of a folder alone still starts
  // a run). Offline: the kept ones wait behind those waiting already, and
  // nothing goes now. Nothing either for no paths at all.
  std::optional<std::vector<std::string>> arrive(const std::vector<std::string>& paths);

  // A discovery run ended. Online: the waiting files go, all at once and
  // only this once; nothing when none waits. Offline: they go on waiting.
  std::optional<std::vector<std::string>> set_online(bool online);

  bool online() const { return _online; }
  std::size_t waiting() const { return _waiting.size(); }

 private:
  FileCheck _is_regular_file;
  bool _online = false;
  std::vector<std::string> _waiting;
};

// "3 files wait for VARDEK", "1 file waits for VARDEK"; empty for none.
std::string waiting_text(std::size_t count);

}  // namespace qvg
