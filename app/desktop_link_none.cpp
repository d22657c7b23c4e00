#include "desktop_link.h"

namespace qvg {

// Built without the session bus: the desktop is told nothing.
DesktopLink::DesktopLink(QWidget*, SendTabFrame*, std::shared_ptr<GuiDispatcher>) {}

DesktopLink::~DesktopLink() = default;

}  // namespace qvg
