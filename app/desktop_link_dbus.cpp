/*
 * Passes the send tab's current tally to the desktop notices whenever the tab signals a change;
 * the notices are the connection's context, so destroying them ends it.
 */
#include "desktop_link.h"

#include "desktop_notices.h"
#include "send_tab_frame.h"

namespace qvg {

DesktopLink::DesktopLink(QWidget* window, SendTabFrame* tab, std::shared_ptr<GuiDispatcher> dispatcher) {
  auto notices = std::make_unique<DesktopNotices>(window, std::move(dispatcher));
  QObject::connect(tab, &SendTabFrame::upload_run_changed, notices.get(), [follower = notices.get(), tab] {
    follower->follow(tab->upload_tally());
  });
  _notices = std::move(notices);
}

DesktopLink::~DesktopLink() = default;

}  // namespace qvg
