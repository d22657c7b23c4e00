#pragma once
// What the program tells the desktop about the send tab's runs, the way the
// system's desktop takes it. On Linux the launcher entry's progress and a
// notification over the session bus (desktop/; desktop_link_dbus.cpp). On
// Windows the taskbar button's progress, a notice in the notification area
// and the dark caption, through the shell (desktop/taskbar_notices.h;
// desktop_link_win.cpp). Built without D-Bus (QVG_WITH_DBUS off), nothing
// (desktop_link_none.cpp).

#include <memory>

#include <QObject>

class QWidget;

namespace qvg {

class GuiDispatcher;
class SendTabFrame;

class DesktopLink final {
 public:
  // Follows `tab`'s runs for `window`; both outlive this object.
  DesktopLink(QWidget* window, SendTabFrame* tab, std::shared_ptr<GuiDispatcher> dispatcher);
  ~DesktopLink();
  DesktopLink(const DesktopLink&) = delete;
  DesktopLink& operator=(const DesktopLink&) = delete;

 private:
  std::unique_ptr<QObject> _notices;  // none where the desktop takes nothing
};

}  // namespace qvg
