/*
 * Ties the send tab's runs to the Windows taskbar notices. Each change signal hands the tab's
 * current tally to the notices, while a native event filter on the application brings them the
 * shell's messages. One object owns both, so they start and end together.
 */
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "desktop_link.h"
#include "send_tab_frame.h"
#include "shell_messages.h"
#include "taskbar_notices.h"

namespace qvg {
namespace {

// The notices and the filter that hands them the shell's messages, taken
// off the application before the notices go.
class WindowsDesktop final : public QObject {
 public:
  WindowsDesktop(QWidget* window, SendTabFrame* tab)
      : _notices(window, real_windows_shell(), running_windows_build()), _messages(follow_shell_messages(_notices)) {
    QObject::connect(tab, &SendTabFrame::upload_run_changed, &_notices, [notices = &_notices, tab] {
      notices->follow(tab->upload_tally());
    });
    QCoreApplication::instance()->installNativeEventFilter(_messages.get());
  }
  ~WindowsDesktop() override {
    // The application object may already be gone, and then there is nothing to take the filter
    // off.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(_messages.get());
  }
  WindowsDesktop(const WindowsDesktop&) = delete;
  WindowsDesktop& operator=(const WindowsDesktop&) = delete;

 private:
  // Declared before the filter, which is built from it and, as members go in reverse order,
  // destroyed first.
  TaskbarNotices _notices;
  std::unique_ptr<QAbstractNativeEventFilter> _messages;
};

}  // namespace

DesktopLink::DesktopLink(QWidget* window, SendTabFrame* tab, std::shared_ptr<GuiDispatcher>)
    : _notices(std::make_unique<WindowsDesktop>(window, tab)) {}

DesktopLink::~DesktopLink() = default;

}  // namespace qvg
