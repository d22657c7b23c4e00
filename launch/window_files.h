#pragma once
// The waiting files' way into the window: files from this start's command
// line or a later start's hand-over go to the send tab like one drop as
// soon as it is online; until then they wait (waiting_files.h), and its
// info line says how many. GUI thread only.

#include <string>
#include <vector>

#include "waiting_files.h"

class QWidget;

namespace qvg {

class SendTabFrame;

class WindowFiles final {
 public:
  // For `window` and its send tab; offline until told otherwise, as the
  // window starts.
  WindowFiles(QWidget& window, SendTabFrame& send_tab);
  WindowFiles(const WindowFiles&) = delete;
  WindowFiles& operator=(const WindowFiles&) = delete;

  // Absolute paths, in order.
  void arrive(const std::vector<std::string>& paths);
  // A later start's paths (possibly none): the window comes to the front,
  // by the desktop's activation token that start was given where the
  // platform takes one (empty for none), then they arrive.
  void handed_over(const std::vector<std::string>& paths, const std::string& token = {});

  // A discovery run's outcome has reached both tabs: whether it was online.
  void outcome(bool online);

  std::size_t waiting() const { return _waiting.waiting(); }

 private:
  void _send(const std::vector<std::string>& paths);
  void _show_waiting();

  QWidget& _window;
  SendTabFrame& _send_tab;
  WaitingFiles _waiting;
};

}  // namespace qvg
