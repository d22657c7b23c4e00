#pragma once
// What an update worker may change on screen. Each call hands one change to
// the window and returns once it has been applied; false means the window is
// gone and the worker should end quietly.

#include <string>

namespace qvg {

class UpdateView {
 public:
  virtual ~UpdateView() = default;

  virtual bool set_info(const std::string& text) = 0;
  // The percentage text and the bar together, by the tab's rounding; the
  // staged display hands over whole numbers only.
  virtual bool set_percent(double value) = 0;
  // Marks the update completed and gives the restart control its enabled look.
  virtual bool mark_done() = 0;
};

}  // namespace qvg
