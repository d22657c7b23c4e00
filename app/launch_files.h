#pragma once
// Files that reach the window from outside it, from this start's command
// line or from a later start, go to the send tab like one drop as soon as
// it is online; until then they wait, and its info line says how many.
// GUI thread only.

#include <string>
#include <vector>

#include "pending_files.h"

namespace qvg {

class App;

class LaunchFiles final {
 public:
  // Follows the window's discovery outcomes from now on; the window starts
  // offline.
  explicit LaunchFiles(App& window);
  LaunchFiles(const LaunchFiles&) = delete;
  LaunchFiles& operator=(const LaunchFiles&) = delete;

  // Absolute paths, in order.
  void arrive(const std::vector<std::string>& paths);
  // A later start's paths (possibly none): the window comes to the front,
  // by the desktop's activation token that start was given where the
  // platform takes one (empty for none), then they arrive.
  void handed_over(const std::vector<std::string>& paths, const std::string& token = {});

  std::size_t waiting() const { return _pending.waiting(); }

 private:
  void _on_outcome(bool online);
  void _send(const std::vector<std::string>& paths);
  void _show_waiting();

  App& _window;
  PendingFiles _pending;
};

}  // namespace qvg
