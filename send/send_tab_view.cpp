#include "send_tab_view.h"

#include <QString>

namespace qvg {

SendTabView::SendTabView(std::shared_ptr<GuiDispatcher> dispatcher, SendTabFrame* tab)
    : _tab(std::move(dispatcher), tab) {}

bool SendTabView::set_current_file(const std::string& base_name) {
  // UTF-8 on every system (the upload queue makes it so); on Windows the
  // file system's 8-bit encoding would be the ANSI code page.
  const QString name = QString::fromStdString(base_name);
  return _tab.apply([&name](SendTabFrame& tab) { tab._set_current_file(name); });
}

bool SendTabView::set_progress(double percent) {
  return _tab.apply([percent](SendTabFrame& tab) { tab._set_progress(percent); });
}

bool SendTabView::set_info(const std::string& text) {
  const QString line = QString::fromStdString(text);
  return _tab.apply([&line](SendTabFrame& tab) { tab._set_info(line); });
}

bool SendTabView::set_result(const std::string& line, const std::string& entry) {
  // Read as the info line's other texts are.
  const QString shown = QString::fromStdString(line);
  const QString listed = QString::fromStdString(entry);
  return _tab.apply([&shown, &listed](SendTabFrame& tab) { tab._set_result(shown, listed); });
}

bool SendTabView::redraw() {
  return _tab.apply([](SendTabFrame& tab) { tab._redraw(); });
}

bool SendTabView::show_done() {
  return _tab.apply([](SendTabFrame& tab) { tab._show_done(); });
}

}  // namespace qvg
