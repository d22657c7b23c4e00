#pragma once
// Files that reach the window from outside it, from this start's command
// line or from a later start, go to the send tab like one drop as soon as
// it is online; until then they wait, and its info line says how many.
// GUI thread only.

#include <string>
#include <vector>

#include "pending_files.h"

class QWidget;

namespace qvg {

class SendTabFrame;

class LaunchFiles final {
 public:
  // For `window` and its send tab; offline until told otherwise, as the
  // window starts.
  LaunchFiles(QWidget& window, SendTabFrame& send_tab);
  LaunchFiles(const LaunchFiles&) = delete;
  LaunchFiles& operator=(const LaunchFiles&) = delete;

  // Absolute paths, in order.
  void arrive(const std::vector<std::string>& paths);
  // A later start's paths (possibly none): the window comes to the front,
  // by the desktop's activation token that start was given where the
  // platform takes one (empty for none), then they arrive.
  void handed_over(const std::vector<std::string>& paths, const std::string& token = {});

  // A discovery run's outcome has reached both tabs: whether it was online.
  void outcome(bool online);

  std::size_t waiting() const { return _pending.waiting(); }

 private:
  void _send(const std::vector<std::string>& paths);
  void _show_waiting();

  QWidget& _window;
  SendTabFrame& _send_tab;
  PendingFiles _pending;
};

}  // namespace qvg
