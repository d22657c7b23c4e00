#pragma once
// How a tab's view for a worker reaches the tab: each change is one hand-off
// through the GUI-thread dispatcher, and finds the tab through a QPointer
// there, so a worker that outlives the tab finds it gone instead of freed.

#include <memory>
#include <utility>

#include <QPointer>

#include "gui_dispatcher.h"

namespace qvg {

template <typename Tab>
class TabHandOff final {
 public:
  TabHandOff(std::shared_ptr<GuiDispatcher> dispatcher, Tab* tab) : _dispatcher(std::move(dispatcher)), _tab(tab) {}

  // Runs `change` on the tab on the GUI thread and returns once it has run:
  // true then, false when the window or the tab was gone first.
  template <typename Change>
  bool apply(const Change& change) {
    bool reached = false;
    // Capturing by reference is safe: the dispatcher runs the change only
    // while this call waits for it, never once apply() has returned.
    const bool ran = _dispatcher->apply([this, &change, &reached] {
      if (Tab* tab = _tab.data()) {
        change(*tab);
        reached = true;
      }
    });
    return ran && reached;
  }

  // GUI thread, as the tab goes away: later hand-offs report false.
  void detach() { _tab.clear(); }

 private:
  std::shared_ptr<GuiDispatcher> _dispatcher;
  QPointer<Tab> _tab;  // read and written on the GUI thread only
};

}  // namespace qvg
