#pragma once
// What a command without a window tells: each event as a line of text for
// a person (results on standard output, what was skipped and why the device
// was not found on standard error, the transfer's progress redrawn in
// place when standard error is a terminal), or with --json as one JSON
// object per line on standard output. Any thread may call it; once the run
// is interrupted, it tells nothing more but the summary so far.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "device_client.h"
#include "discovery.h"
#include "run_summary.h"
#include "streams.h"

namespace qvg::cli {

// The progress line is redrawn at most this often, a JSON progress event
// written at most that often.
inline constexpr std::chrono::milliseconds TERMINAL_PROGRESS_EVERY{100};
inline constexpr std::chrono::milliseconds JSON_PROGRESS_EVERY{250};
// After a result line the next progress line waits this long. With standard
// output piped on to the same terminal (`| tee run.log`), the line reaches
// the screen only when the reader writes it: until then the row is left
// blank for it, so that it lands at a row's start and not behind the next
// file's progress.
inline constexpr std::chrono::milliseconds RESULT_LINE_SETTLES{250};

// What the commands print of a device's text (an error page, say): as much
// as a screen of a standard terminal holds, 80 columns by 24 rows, as the
// window shows no more of it than its screen holds.
inline constexpr std::size_t DEVICE_TEXT_COLUMNS = 80 * 24;

// What of a device's text was never read (past MAX_ANSWER_BODY): nothing,
// or some, of a length the answer declared or not.
struct UnreadText {
  bool any = false;
  std::optional<std::uint64_t> bytes;
};

UnreadText unread_of(const CallResult& result);

// `text` when it takes at most DEVICE_TEXT_COLUMNS columns and all of it
// was read; else its start, cut between characters, and how much was left
// out: "… and 28.6 MB more", or "… and over 1022.1 KB more" when an amount
// that was not read is not known.
std::string within_a_screen(const std::string& text, const UnreadText& unread = {});

class Report final {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  Report(Streams& streams, bool json, Clock clock = {});
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Discovery's outcome; `print_address`: --find, whose answer it is.
  void discovered(const DiscoveryOutcome& outcome, bool print_address);
  // A path that is not sent, and why ("a folder").
  void skipped(const std::string& path, const std::string& why);
  // A --files-from list that could not be read (further).
  void list_failed(const std::string& list, const std::string& why);

  void file_started(const std::string& path, const std::string& name, std::uint64_t size);
  // Paced here: most calls write nothing.
  void progress(std::uint64_t sent, std::uint64_t size);
  void file_result(const std::string& path, const std::string& name, const CallResult& result);
  // The file's size could not be read before its upload: "Error: " + why.
  void file_failed(const std::string& path, const std::string& name, const std::string& why);

  // --update or --restart ("update", "restart"): its result and line.
  void command_result(const std::string& command, const CallResult& result, const std::string& line);

  // The run's closing lines; no more after it. `exit_status` goes into the
  // JSON event.
  void summary(int exit_status);
  // Ctrl+C or SIGTERM: the progress line goes, "Interrupted." and the
  // summary so far are told; nothing after that. False when the run had
  // ended already.
  bool interrupt(int exit_status, bool send_run);
  bool interrupted() const;

  std::size_t skipped_count() const;
  bool list_failed_seen() const;

 private:
  void _clear_progress();
  std::size_t _width() const;
  std::string _drawn(const std::string& line) const;
  void _file_done(const std::string& path,
                  const std::string& name,
                  bool uploaded,
                  const std::string& line,
                  const CallResult* result);
  // Whether the last result line has had its time to reach the screen.
  bool _result_settled(std::chrono::steady_clock::time_point now) const;
  void _summary(int exit_status, bool interrupted);

  Streams& _streams;
  const bool _json;
  const Clock _clock;

  mutable std::mutex _mutex;
  bool _ended = false;
  bool _interrupted = false;
  UploadTally _run;
  std::size_t _skipped = 0;
  bool _list_failed = false;
  // The file being sent.
  std::string _name;
  std::chrono::steady_clock::time_point _file_began;
  std::chrono::steady_clock::time_point _terminal_drawn;
  std::chrono::steady_clock::time_point _json_written;
  std::optional<std::chrono::steady_clock::time_point> _result_told;  // the last result line
  // The run's first failure as the JSON summary gives it.
  std::string _first_failure_line;
  std::string _first_failure_path;
  bool _progress_shown = false;  // a progress line stands on the terminal
};

}  // namespace qvg::cli
