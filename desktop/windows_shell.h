#pragma once
// What the Windows shell is asked while the send tab's runs go on, one seam
// per mechanism, each with one file of real calls (taskbar_progress_win.cpp,
// notice_balloon_win.cpp, dark_caption_win.cpp); the program's decision of
// what to ask and when is TaskbarNotices' (taskbar_notices.h), which tests
// drive with seams that record the calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvg {

// The window as the shell names it (an HWND).
using NativeWindow = std::uintptr_t;

// ITaskbarList3 on the window's taskbar button; usable only once the
// button exists (Windows' TaskbarButtonCreated message).
class TaskbarProgress {
 public:
  virtual ~TaskbarProgress() = default;
  // The button shows `done` of `total` (total > 0).
  virtual void show(NativeWindow window, std::uint64_t done, std::uint64_t total) = 0;
  // The button shows no progress.
  virtual void clear(NativeWindow window) = 0;
};

// A notification-area balloon, which Windows 10 and 11 show as a toast: its
// icon lives only as long as the notice.
class NoticeBalloon {
 public:
  virtual ~NoticeBalloon() = default;
  // Whether the system offers a notification area at all.
  virtual bool available() = 0;
  // Shows `summary` with `body` (empty when every file was taken) for
  // `window`, in place of an earlier notice still shown.
  virtual void show(NativeWindow window, const std::string& summary, const std::string& body) = 0;
  // Takes the notice and its icon away, if one is shown.
  virtual void remove() = 0;
};

// DwmSetWindowAttribute(window, attribute, TRUE): the dark caption.
using DarkCaption = std::function<bool(NativeWindow window, int attribute)>;

// The immersive dark mode attribute the window manager takes on a Windows
// build: 20 (DWMWA_USE_IMMERSIVE_DARK_MODE), or on Windows 10 builds before
// 18985, which refuse 20, the 19 they knew it by.
int dark_caption_attribute(std::uint32_t windows_build);

struct WindowsShell {
  std::unique_ptr<TaskbarProgress> taskbar;
  std::unique_ptr<NoticeBalloon> balloon;
  DarkCaption dark_caption;
};

// The real calls, and the build of the Windows that runs the program
// (Windows only).
WindowsShell real_windows_shell();
std::uint32_t running_windows_build();

// The message the balloon's icon sends its window (WM_APP + 0x51): what
// happened to the notice in lParam's low word.
inline constexpr unsigned NOTICE_CALLBACK_MESSAGE = 0x8000 + 0x51;

}  // namespace qvg
