#include "desktop_link.h"

namespace qvg {

DesktopLink::DesktopLink(QWidget*, SendTabFrame*, std::shared_ptr<GuiDispatcher>) {}

DesktopLink::~DesktopLink() = default;

}  // namespace qvg
