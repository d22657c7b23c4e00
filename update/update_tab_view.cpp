/*
 * Turns a worker's calls into closures that run on the tab and returns what the hand-off reports;
 * set_info's closure can borrow the local text because the call waits for it.
 */
#include "update_tab_view.h"

#include <QString>

namespace qvg {

UpdateTabView::UpdateTabView(std::shared_ptr<GuiDispatcher> dispatcher, UpdateTabFrame* tab)
    : _tab(std::move(dispatcher), tab) {}

bool UpdateTabView::set_info(const std::string& text) {
  const QString info = QString::fromStdString(text);
  return _tab.apply([&info](UpdateTabFrame& tab) { tab._set_info(info); });
}

bool UpdateTabView::set_percent(double value) {
  return _tab.apply([value](UpdateTabFrame& tab) { tab._set_percent(value); });
}

bool UpdateTabView::mark_done() {
  return _tab.apply([](UpdateTabFrame& tab) { tab._mark_done(); });
}

}  // namespace qvg
