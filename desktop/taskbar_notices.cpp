#include "taskbar_notices.h"

#include <QEvent>
#include <QWidget>

namespace qvg {

int dark_caption_attribute(std::uint32_t windows_build) {
  constexpr std::uint32_t FIRST_BUILD_WITH_20 = 18985;
  return windows_build < FIRST_BUILD_WITH_20 ? 19 : 20;
}

TaskbarNotices::TaskbarNotices(QWidget* window, WindowsShell shell, std::uint32_t windows_build)
    : _window(window), _shell(std::move(shell)), _dark_attribute(dark_caption_attribute(windows_build)) {
  // The caption is asked for once the window has its handle, before it is
  // on the screen: the first show event comes between the two.
  if (_window != nullptr) _window->installEventFilter(this);
}

TaskbarNotices::~TaskbarNotices() {
  // A run the window's close cut short goes no further: the button should
  // not show it after the window has gone.
  if (_shown && _shown->total > 0 && _window != nullptr && _shell.taskbar) _shell.taskbar->clear(_native());
  if (_notice_shown && _shell.balloon) _shell.balloon->remove();
}

NativeWindow TaskbarNotices::_native() const {
  // Never winId(), which makes the native window when there is none yet:
  // asked while Windows is still making it (its first messages come to the
  // shell messages' filter), it would begin again and crash.
  return _window != nullptr ? static_cast<NativeWindow>(_window->internalWinId()) : 0;
}

bool TaskbarNotices::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Show && !_caption_asked) {
    _caption_asked = true;
    if (_shell.dark_caption) _shell.dark_caption(_native(), _dark_attribute);
  }
  return QObject::eventFilter(watched, event);
}

void TaskbarNotices::follow(const UploadTally& run) {
  const bool ended = _was_running && !run.running();
  _was_running = run.running();
  _wanted = run.running() && run.files() > 0 ? Progress{run.done(), run.files()} : Progress{};
  _show_progress();
  if (!ended || !_shell.balloon) return;
  const WindowFocus focus = _window != nullptr && _window->isActiveWindow() ? WindowFocus::active
                                                                            : WindowFocus::inactive;
  const std::optional<RunNotice> notice = run_end_notice(run, focus, NoticeBody::plain);
  if (!notice) return;
  // Asked once: where there is no notification area, nothing is tried.
  if (!_balloon_available) _balloon_available = _shell.balloon->available();
  if (!*_balloon_available) return;
  _shell.balloon->show(_native(), notice->summary, notice->body);
  _notice_shown = true;
}

void TaskbarNotices::taskbar_button_created() {
  _button = true;
  // A new button (Explorer started again) knows nothing of what the old one
  // showed.
  _shown.reset();
  _show_progress();
}

void TaskbarNotices::_show_progress() {
  if (!_button || !_shell.taskbar || _window == nullptr) return;
  if (_shown == _wanted) return;
  // Nothing was shown yet, and there is nothing to show.
  if (!_shown && _wanted.total == 0) {
    _shown = _wanted;
    return;
  }
  if (_wanted.total == 0) {
    _shell.taskbar->clear(_native());
  } else {
    _shell.taskbar->show(_native(), _wanted.done, _wanted.total);
  }
  _shown = _wanted;
}

void TaskbarNotices::notice_clicked() {
  notice_gone();
  if (_window == nullptr) return;
  if (_window->isMinimized()) _window->showNormal();
  _window->show();
  _window->raise();
  _window->activateWindow();
}

void TaskbarNotices::notice_gone() {
  if (!_notice_shown) return;
  _notice_shown = false;
  if (_shell.balloon) _shell.balloon->remove();
}

}  // namespace qvg
