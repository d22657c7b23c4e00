#include "running_copy.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "diagnostic.h"
#include "hand_over_message.h"
#include "hand_over_socket.h"

namespace qvg {

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries to reach the running copy.
constexpr std::chrono::milliseconds RETRY_PAUSE{20};

}  // namespace

StartRole choose_role(std::optional<RunningCopyPlace> place,
                      const std::vector<std::string>& files,
                      const std::string& activation_token,
                      HandOverTimes times) {
  StartRole start;
  start.place = std::move(place);
  if (!start.place) return start;
  const std::optional<std::string> message = encode_hand_over(files, activation_token);
  const Clock::time_point deadline = Clock::now() + times.patience;
  bool unanswered = false;
  for (;;) {
    // Tried again each time: a copy that is ending lets the lock go a
    // moment after it stops listening, and then this start takes its place.
    start.lock = RunningCopyLock::try_take(start.place->lock_path);
    if (start.lock) {
      start.role = StartRole::Role::running_copy;
      return start;
    }
    if (!message) {
      start.role = StartRole::Role::too_many_files;
      return start;
    }
    // Loaded only now: the running copy's start needs none of it.
    const LoadedHandOverSocket& loaded = hand_over_socket();
    if (loaded.socket == nullptr) {
      start.role = StartRole::Role::not_taken;
      start.why = loaded.error;
      return start;
    }
    switch (loaded.socket->deliver(start.place->socket_path, *message, times.answer_time)) {
      case Delivery::answered:
        start.role = StartRole::Role::handed_over;
        return start;
      case Delivery::silent:
        // The copy may still read it; another try could hand the files
        // over twice.
        start.role = StartRole::Role::not_taken;
        return start;
      case Delivery::closed_unanswered:
        unanswered = true;
        break;
      case Delivery::no_connection:
        break;
    }
    if (Clock::now() >= deadline) {
      // A copy that takes connections but never the files is no copy to
      // open a second window beside.
      start.role = unanswered ? StartRole::Role::not_taken : StartRole::Role::alone;
      return start;
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

std::string launcher_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token != nullptr && token[0] != '\0') return token;
  }
  return {};
}

std::optional<int> later_start_status(const StartRole& start, std::FILE* err) {
  switch (start.role) {
    case StartRole::Role::running_copy:
      return std::nullopt;
    case StartRole::Role::handed_over:
      return 0;
    case StartRole::Role::alone:
      if (start.place) {
        print_diagnostic("the copy already running does not answer; this one opens a window of its own", err);
      } else {
        print_diagnostic(
            "no private folder for the lock and socket that find the copy already running; "
            "each start opens a window of its own",
            err);
      }
      return std::nullopt;
    case StartRole::Role::too_many_files:
      print_diagnostic("the files are too many for the copy already running (at most " +
                           std::to_string(HAND_OVER_MAX_FILES) + ", of " +
                           std::to_string(HAND_OVER_MAX_BYTES / (1024 * 1024)) + " MiB in all, each name at most " +
                           std::to_string(HAND_OVER_MAX_PATH) + " bytes)",
                       err);
      return 1;
    case StartRole::Role::not_taken:
      print_diagnostic("the copy already running did not take the files" +
                           (start.why.empty() ? std::string() : ": " + start.why),
                       err);
      return 1;
  }
  return 1;
}

void report_not_listening(StartRole& start, const std::string& why, std::FILE* err) {
  start.lock.reset();
  print_diagnostic("cannot take files from later starts (" + why + "); the next start opens a window of its own", err);
}

}  // namespace qvg
