#pragma once
// The way in, in one line of words: a *start* of the program either
// becomes the *running copy* (it holds the *lock* at the user's *place* and
// shows the window) or is a *later start*, which *hands over* its files to
// the running copy through the local socket at that place and ends; files
// from outside the window *wait* there until the send tab is online.
//
// This header is a later start's side: taken before the application object
// exists, so that a later start touches neither the display nor the
// network. The running copy's side is hand_over_server.h, the files'
// waiting waiting_files.h (its count) and window_files.h (its way into the
// window).

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "launch_platform.h"

namespace qvg {

struct StartRole {
  enum class Role {
    // This start holds the lock: it opens the window and listens.
    running_copy,
    // The running copy answered that it took the files; this start ends.
    handed_over,
    // There is no private place for the lock, or the running copy took no
    // connection in time: this start opens a window of its own.
    alone,
    // More files, or a longer name, than one message carries; nothing was
    // handed over.
    too_many_files,
    // The running copy did not answer that it took the files: it took no
    // more of the message, or said nothing in time.
    not_taken,
  };
  Role role = Role::alone;
  std::optional<RunningCopyPlace> place;
  std::optional<RunningCopyLock> lock;  // the running copy's, for its whole life
  std::string why;                      // for not_taken: what kept this start from handing over, if it knows
};

struct HandOverTimes {
  // How long a later start tries to reach the copy that holds the lock: it
  // listens only once its window is painted, and lets the lock go a moment
  // after it stops listening, as it ends.
  std::chrono::milliseconds patience{5000};
  // How long one connection waits for the running copy's answer, from the
  // connection on: beyond the time the copy gives the connections it reads
  // before this one (hand_over_server.h).
  std::chrono::milliseconds answer_time{5000};
};

// Takes the lock at `place`, or hands `files` (absolute paths) over to the
// copy that holds it, with `activation_token`, the desktop's token for
// bringing a window forward, if this start was given one. A connection the
// copy closes without its answer (a copy that is ending) is tried again
// until `times.patience` has passed, and the lock with it. Without a place,
// the role is alone.
StartRole choose_role(std::optional<RunningCopyPlace> place,
                      const std::vector<std::string>& files,
                      const std::string& activation_token = {},
                      HandOverTimes times = {});

// The token the desktop gave this start for its window: Wayland's
// $XDG_ACTIVATION_TOKEN, else X11's $DESKTOP_STARTUP_ID; empty for none.
std::string launcher_activation_token();

// How a start that is not the running copy ends: 0 once its files were
// handed over, 1 when they could not be (with a line on `err`); none when it
// opens a window of its own (with a line on `err` that says why).
std::optional<int> later_start_status(const StartRole& start, std::FILE* err);

// The running copy could not listen at its place (`why`, the system's
// words): it has let the lock go, so that the next start becomes the
// running copy, and says so on `err`.
void report_not_listening(StartRole& start, const std::string& why, std::FILE* err);

}  // namespace qvg
