#pragma once
// The update workers: one detached thread per accepted click, each with the
// device address it was given, all showing through the tab's view. Several
// can run at once; they share nothing but the view. Plain C++, no Qt.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update_view.h"
#include "update_worker.h"

namespace qvg {

class UpdateRunner final {
 public:
  // What each new worker talks to, made from the tab's view: the view
  // itself unless a test wants to see or time each worker's hand-offs.
  using ViewWrapper = std::function<std::shared_ptr<UpdateView>(std::shared_ptr<UpdateView>)>;

  // Every worker shares the view, so that one that outlives the tab still
  // holds a valid object: its next hand-off finds the tab gone and it ends.
  explicit UpdateRunner(std::shared_ptr<UpdateView> view, ViewWrapper wrap_view = {});

  // GUI thread. Starts one more worker for `run`. When no thread can be
  // started, the command is never sent and the failure's own message comes
  // back instead, for the info line.
  std::optional<std::string> start(const UpdateRun& run) const;

 private:
  std::shared_ptr<UpdateView> _view;
  ViewWrapper _wrap_view;
};

}  // namespace qvg
