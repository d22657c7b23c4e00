#pragma once
// An upload run as the desktop hears of it, apart from the window: how many
// files it holds and how they went, the notification that tells of its end,
// and what the launcher entry shows while it goes on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qvg {

// The desktop's tally of one upload run: its files and how many have gone,
// followed on the GUI thread from the run's start to its "Done.".
class UploadTally final {
 public:
  // A new run: what the last one held is forgotten.
  void start();
  // `count` more files join the run while it goes on.
  void add(std::size_t count);
  // One file's result: whether the device took it, and its entry in the
  // run's list of results. Ignored unless the run goes on.
  void file_done(bool uploaded, const std::string& entry);
  // "Done." is shown: the run is over.
  void end();

  bool running() const { return _running; }
  std::size_t files() const { return _files; }
  std::size_t done() const { return _done; }
  std::size_t uploaded() const { return _uploaded; }
  std::size_t failed() const { return _done - _uploaded; }
  // The entry of the first file that failed, empty while none has.
  const std::string& first_failure() const { return _first_failure; }

 private:
  bool _running = false;
  std::size_t _files = 0;
  std::size_t _done = 0;
  std::size_t _uploaded = 0;
  std::string _first_failure;
};

// The desktop notification that tells how a run went.
struct RunNotice {
  std::string summary;
  std::string body;  // empty when every file was taken

  bool operator==(const RunNotice&) const = default;
};

// The longest first-failure entry a notice quotes, in characters; a longer
// one (an error page, say) is cut and ends in "…".
inline constexpr std::size_t NOTICE_FAILURE_CHARACTERS = 200;

// Whether the program's window is the one the user works in.
enum class WindowFocus {
  inactive,
  active,
};
// How the notification service reads a notice's body.
enum class NoticeBody {
  plain,
  markup,  // the device's words are escaped for it
};

// The notice for a run that has just ended: none while the window is the
// active one (its user sees "Done." already), none for a run that had no
// file.
std::optional<RunNotice> run_end_notice(const UploadTally& run, WindowFocus window, NoticeBody body);

// What the launcher entry shows: the share of the run's files that have a
// result, and how many are left, while a run with files goes on; nothing
// otherwise.
struct LauncherState {
  double progress = 0.0;  // 0 … 1
  bool progress_visible = false;
  std::int64_t count = 0;
  bool count_visible = false;

  bool operator==(const LauncherState&) const = default;
};

LauncherState launcher_state(const UploadTally& run);

}  // namespace qvg
