#include "desktop_link.h"

#include "desktop_notices.h"

namespace qvg {

DesktopLink::DesktopLink(QWidget* window, SendTabFrame* tab, std::shared_ptr<GuiDispatcher> dispatcher)
    : _notices(std::make_unique<DesktopNotices>(window, tab, std::move(dispatcher))) {}

DesktopLink::~DesktopLink() = default;

}  // namespace qvg
