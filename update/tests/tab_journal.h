#pragma once
// Records what the update tab shows right after each hand-off of each of its
// workers, and how many workers are still running.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "update_tab_frame.h"

namespace qvg {

class GuiDispatcher;

namespace testing {

struct Shown {
  enum class Change {
    info,
    percent,
    done,
  };
  int worker;  // 1 for the first worker the tab started, 2 for the next …
  Change change;
  QString info;
  QString percent;
  double bar;
  bool restart_enabled;
  std::chrono::steady_clock::time_point at;
};

class TabJournal final {
 public:
  // For the tab's Seams::wrap_view: each new worker's view hands its changes
  // over as before, and the tab is read in the same turn of the GUI thread,
  // so another worker's change can't slip in between.
  static UpdateRunner::ViewWrapper wrapper_for(std::shared_ptr<TabJournal> journal,
                                               std::shared_ptr<GuiDispatcher> dispatcher,
                                               UpdateTabFrame* tab);

  std::vector<Shown> entries() const;
  int started() const;
  int running() const;

  void record(Shown shown);
  int worker_started();
  void worker_ended();

 private:
  mutable std::mutex _mutex;
  std::vector<Shown> _entries;
  int _started = 0;
  int _running = 0;
};

}  // namespace testing
}  // namespace qvg
