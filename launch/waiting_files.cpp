/*
 * Keeps only regular files among arriving paths, then returns them at once while online or queues
 * them until set_online(true) empties the queue to its caller.
 */
#include "waiting_files.h"

#include "launch_platform.h"
#include "regular_file.h"
#include "utf8_path.h"

namespace qvg {

// Calling an empty std::function throws, so the default argument is replaced by a check against
// the file system.
WaitingFiles::WaitingFiles(FileCheck is_regular_file)
    : _is_regular_file(is_regular_file ? std::move(is_regular_file) : FileCheck([](const std::string& path) {
        return names_regular_file(utf8_to_path(path));
      })) {}

std::optional<std::vector<std::string>> WaitingFiles::arrive(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  std::vector<std::string> kept;
  kept.reserve(paths.size());
  for (const std::string& path : paths) {
    if (_is_regular_file(path)) kept.push_back(path);
  }
  if (_online) return kept;
  _waiting.insert(_waiting.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return std::nullopt;
}

std::optional<std::vector<std::string>> WaitingFiles::set_online(bool online) {
  _online = online;
  if (!online || _waiting.empty()) return std::nullopt;
  std::vector<std::string> going;
  // Leaves _waiting empty, so a second online outcome returns nullopt instead of the same files
  // again.
  going.swap(_waiting);
  return going;
}

std::string waiting_text(std::size_t count) {
  if (count == 0) return {};
  if (count == 1) return "1 file waits for VARDEK";
  return std::to_string(count) + " files wait for VARDEK";
}

}  // namespace qvg
