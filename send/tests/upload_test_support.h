#pragma once
// What the upload tests share: a view that records every change the worker
// hands over, and the changes a file is expected to make.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "upload_view.h"

namespace qvg::testing {

struct ViewEvent {
  enum class Kind {
    current_file,
    progress,
    info,
    result,
    redraw,
  };
  Kind kind;
  std::string text;   // current_file, info and result (its line)
  double value = 0;   // progress
  std::string entry;  // result: its entry in the run's list

  bool operator==(const ViewEvent&) const = default;
};

ViewEvent current_file(std::string name);
ViewEvent progress(double value);
ViewEvent info(std::string text);
ViewEvent result(std::string line, std::string entry);
// The result of a file the device took: "Uploaded: NAME", entered as it is.
ViewEvent uploaded(const std::string& base_name);
ViewEvent redraw();
std::string describe(const std::vector<ViewEvent>& events);

// Records each change the upload worker hands over. A hook runs on the
// worker's thread for each change, just before it is recorded: where a test
// acts at a known point of a run.
class UploadChangeRecorder final : public UploadView {
 public:
  using Hook = std::function<void(const ViewEvent&)>;

  bool set_current_file(const std::string& base_name) override;
  bool set_progress(double percent) override;
  bool set_info(const std::string& text) override;
  bool set_result(const std::string& line, const std::string& entry) override;
  bool redraw() override;

  void set_hook(Hook hook);
  // From the `calls`-th change on (counting from 1) the display is gone.
  void go_away_at(std::size_t calls);

  std::vector<ViewEvent> events() const;
  std::size_t count(const ViewEvent& event) const;

 private:
  bool _record(ViewEvent event);

  mutable std::mutex _mutex;
  std::vector<ViewEvent> _events;
  Hook _hook;
  std::size_t _calls = 0;
  std::size_t _gone_at = 0;
};

// The changes one file makes that is sent without failure before its
// result: name, bar at 0, then per step bar, info line and redraw.
std::vector<ViewEvent> steps_of(const std::string& base_name, std::int64_t size);
// A whole file: its steps, its result, the bar back at 0.
std::vector<ViewEvent> file_events(const std::string& base_name, std::int64_t size, const ViewEvent& result);

}  // namespace qvg::testing
