// The shell's messages to the window, for TaskbarNotices: the taskbar
// button's creation (a registered message, sent again when Explorer starts
// anew), and what happened to the balloon (its callback message); and the
// real calls put together.
#include <windows.h>
#include <shellapi.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "shell_messages.h"
#include "taskbar_notices.h"

namespace qvg {

std::unique_ptr<TaskbarProgress> real_taskbar_progress();
std::unique_ptr<NoticeBalloon> real_notice_balloon();
bool real_dark_caption(NativeWindow window, int attribute);

WindowsShell real_windows_shell() { return {real_taskbar_progress(), real_notice_balloon(), real_dark_caption}; }

namespace {

class ShellMessages final : public QAbstractNativeEventFilter {
 public:
  explicit ShellMessages(TaskbarNotices& notices)
      : _notices(notices), _button_created(::RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (reinterpret_cast<NativeWindow>(msg->hwnd) != _notices.native_window()) return false;
    if (_button_created != 0 && msg->message == _button_created) {
      _notices.taskbar_button_created();
      return false;
    }
    if (msg->message != NOTICE_CALLBACK_MESSAGE) return false;
    // NOTIFYICON_VERSION_4: the event in the low word.
    switch (LOWORD(msg->lParam)) {
      case NIN_BALLOONUSERCLICK:
        _notices.notice_clicked();
        break;
      case NIN_BALLOONTIMEOUT:
      case NIN_BALLOONHIDE:
        _notices.notice_gone();
        break;
      default:
        break;
    }
    return true;
  }

 private:
  TaskbarNotices& _notices;
  UINT _button_created;
};

}  // namespace

std::unique_ptr<QAbstractNativeEventFilter> follow_shell_messages(TaskbarNotices& notices) {
  return std::make_unique<ShellMessages>(notices);
}

}  // namespace qvg
