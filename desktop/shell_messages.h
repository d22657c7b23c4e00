#pragma once
// The Windows shell's messages to the window, handed to TaskbarNotices while
// the returned filter is installed on the application (Windows only).

#include <memory>

class QAbstractNativeEventFilter;

namespace qvg {

class TaskbarNotices;

std::unique_ptr<QAbstractNativeEventFilter> follow_shell_messages(TaskbarNotices& notices);

}  // namespace qvg
