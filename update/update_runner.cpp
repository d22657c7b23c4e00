/*
 * Each start gives a new worker thread its own copy of the run and a share of the view, passed
 * through the wrapper when one is set.
 */
#include "update_runner.h"

#include "start_worker.h"

namespace qvg {

UpdateRunner::UpdateRunner(std::shared_ptr<UpdateView> view, ViewWrapper wrap_view)
    : _view(std::move(view)), _wrap_view(std::move(wrap_view)) {}

std::optional<std::string> UpdateRunner::start(const UpdateRun& run) const {
  std::shared_ptr<UpdateView> view = _wrap_view ? _wrap_view(_view) : _view;
  return start_worker([run, view = std::move(view)] { run_update(run, *view); });
}

}  // namespace qvg
