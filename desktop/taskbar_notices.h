#pragma once
// What the program tells the Windows shell while files are sent:
// the run's progress over its files on the window's taskbar button (from
// the moment Windows says the button exists), cleared at the run's end and
// when the window goes mid-run; one notice when a run ends while the window
// is not the active one, whose click brings the window back; and the dark
// caption when the window is first shown. Decided here, told through the
// seams of windows_shell.h; the wording is the send core's
// (send/run_summary.h), the same as on Linux.

#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "run_summary.h"
#include "windows_shell.h"

class QWidget;

namespace qvg {

class TaskbarNotices final : public QObject {
  Q_OBJECT

 public:
  // Tells the shell of `window`'s runs, as follow() hands them over;
  // the window outlives this object.
  // `windows_build` picks the dark caption's attribute.
  TaskbarNotices(QWidget* window, WindowsShell shell, std::uint32_t windows_build);
  // A run still shown on the taskbar button is taken off it, and a notice
  // still shown goes with its icon.
  ~TaskbarNotices() override;

  // GUI thread: the run as it stands now.
  void follow(const UploadTally& run);
  // Windows made (or, after Explorer restarted, made again) the window's
  // taskbar button.
  void taskbar_button_created();
  // The notice was clicked: the window comes back.
  void notice_clicked();
  // The notice went (timed out or closed): so does its icon.
  void notice_gone();

  // The window's handle, 0 while it has none; makes none.
  NativeWindow native_window() const { return _native(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  NativeWindow _native() const;
  void _show_progress();

  QPointer<QWidget> _window;
  WindowsShell _shell;
  int _dark_attribute;
  bool _caption_asked = false;
  bool _button = false;
  bool _was_running = false;
  std::optional<bool> _balloon_available;
  // What the button should show (total 0: nothing), and what it was last
  // told, if anything.
  struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
  };
  Progress _wanted;
  std::optional<Progress> _shown;
  bool _notice_shown = false;
};

}  // namespace qvg
