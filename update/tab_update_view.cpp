#include "tab_update_view.h"

#include <QString>

#include "gui_dispatcher.h"

namespace qvg {

TabUpdateView::TabUpdateView(std::shared_ptr<GuiDispatcher> dispatcher, UpdateTabFrame* tab)
    : _dispatcher(std::move(dispatcher)), _tab(tab) {}

bool TabUpdateView::hand_off(const std::function<void(UpdateTabFrame&)>& change) {
  bool applied = false;
  // Capturing by reference is safe: the dispatcher runs the change only
  // while this call waits for it, and never once apply() has returned.
  const bool open = _dispatcher->apply([this, &change, &applied] {
    if (UpdateTabFrame* tab = _tab.data()) {
      change(*tab);
      applied = true;
    }
  });
  return open && applied;
}

bool TabUpdateView::set_info(const std::string& text) {
  const QString info = QString::fromStdString(text);
  return hand_off([&info](UpdateTabFrame& tab) { tab._set_info(info); });
}

bool TabUpdateView::set_percent(int value) {
  return hand_off([value](UpdateTabFrame& tab) { tab._set_percent(value); });
}

bool TabUpdateView::mark_done() {
  return hand_off([](UpdateTabFrame& tab) { tab._mark_done(); });
}

void TabUpdateView::detach() { _tab.clear(); }

}  // namespace qvg
