/*
 * Tells a run's events as text lines or JSON objects, and keeps the tally that its closing summary
 * is made from. Callers on different threads are put in order by one mutex: the event methods take
 * it and the private helpers count on it being held, so a helper must not call an event method.
 * file_started sets the name and times that progress paces itself by, and _file_done takes the
 * progress line away before it tells a result. summary or interrupt closes the run by setting
 * _ended, after which later events are dropped.
 */
#include "report.h"

#include "diagnostic.h"
#include "human_size.h"
#include "json_line.h"
#include "progress_line.h"
#include "shown_text.h"
#include "text_columns.h"
#include "upload_queue.h"

namespace qvg::cli {

// A declared length of 5000 with 1000 bytes read leaves 4000 unread. When no length was declared,
// or it is not above what was read, bytes stays empty: the subtraction could otherwise wrap round,
// and the amount is told as "over" instead.
UnreadText unread_of(const CallResult& result) {
  if (!result.body_cut) return {};
  UnreadText unread{.any = true, .bytes = std::nullopt};
  if (result.body_length && *result.body_length > result.body.size()) {
    unread.bytes = *result.body_length - result.body.size();
  }
  return unread;
}

std::string within_a_screen(const std::string& text, const UnreadText& unread) {
  if (!unread.any && text_columns(text) <= DEVICE_TEXT_COLUMNS) return text;
  const std::string_view kept = first_columns(text, DEVICE_TEXT_COLUMNS);
  // Counted in bytes although the cut is made in columns: of 5000 ASCII characters 1920 are kept,
  // so 3080 are left out, and unread bytes of known length are added. With an unknown length the
  // sum is only a lower bound, hence "over".
  const std::uint64_t left_out = text.size() - kept.size() + unread.bytes.value_or(0);
  const bool known = !unread.any || unread.bytes;
  return std::string(kept) + "\u2026 and " + (known ? "" : "over ") + human_size(left_out) + " more";
}

Report::Report(Streams& streams, bool json, Clock clock)
    : _streams(streams), _json(json), _clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {
  _run.start();
}

// Stays false when the interrupt came after the summary, since interrupt then returns before it
// sets the flag.
bool Report::interrupted() const {
  std::lock_guard lock(_mutex);
  return _interrupted;
}

std::size_t Report::skipped_count() const {
  std::lock_guard lock(_mutex);
  return _skipped;
}

bool Report::list_failed_seen() const {
  std::lock_guard lock(_mutex);
  return _list_failed;
}

void Report::discovered(const DiscoveryOutcome& outcome, bool print_address) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  const bool named = !outcome.named_host.empty();
  // Without --json a found device is told only when its address is the answer asked for; otherwise
  // nothing is written.
  if (outcome.kind == DiscoveryOutcome::Kind::online) {
    if (_json) {
      _streams.out(JsonLine()
                       .text("event", "found")
                       .text("address", outcome.ip)
                       .boolean("named", named)
                       .text("detail", outcome.detail())
                       .line());
    } else if (print_address) {
      _streams.out(outcome.ip + "\n");
    }
    return;
  }
  const bool error = outcome.kind == DiscoveryOutcome::Kind::discovery_error;
  if (_json) {
    _streams.out(JsonLine()
                     .text("event", "not_found")
                     .text("status", error ? "Vardek: discovery error" : "Vardek: not found")
                     .boolean("named", named)
                     .text("reason", outcome.detail())
                     .line());
  }
  _streams.err(shown_text(outcome.detail()) + "\n");
}

void Report::skipped(const std::string& path, const std::string& why) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  ++_skipped;
  if (_json) _streams.out(JsonLine().text("event", "skipped").text("path", path).text("reason", why).line());
  _streams.err("skipped: " + shown_text(path) + " (" + why + ")\n");
}

void Report::list_failed(const std::string& list, const std::string& why) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  _list_failed = true;
  if (_json) _streams.out(JsonLine().text("event", "list_error").text("list", list).text("reason", why).line());
  _clear_progress();
  _streams.err(diagnostic_line("cannot read the list " + shown_text(list) + ": " + why));
}

void Report::file_started(const std::string& path, const std::string& name, std::uint64_t size) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  _run.add(1);
  _name = name;
  _file_began = _clock();
  _terminal_drawn = _file_began;
  _json_written = _file_began;
  if (_json) {
    _streams.out(
        JsonLine().text("event", "file_started").text("path", path).text("name", name).number("size", size).line());
  }
  // With no result told yet, or one at least 250 ms old, the line is drawn at once at zero bytes;
  // otherwise progress draws it once the result has settled.
  if (_streams.err_is_terminal() && _result_settled(_file_began)) {
    _streams.err(_drawn(progress_line(_name, 0, size, 0.0, _streams.err_columns())));
    _progress_shown = true;
  }
}

bool Report::_result_settled(std::chrono::steady_clock::time_point now) const {
  return !_result_told || now - *_result_told >= RESULT_LINE_SETTLES;
}

void Report::progress(std::uint64_t sent, std::uint64_t size) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  const auto now = _clock();
  // Both waits must have passed: with a result at 0 ms and the next file begun at 10, a call at
  // 110 is late enough for the redraw but draws nothing, as the result is not yet 250 ms old.
  if (_streams.err_is_terminal() && now - _terminal_drawn >= TERMINAL_PROGRESS_EVERY && _result_settled(now)) {
    const double elapsed = std::chrono::duration<double>(now - _file_began).count();
    _streams.err(_drawn(progress_line(_name, sent, size, elapsed, _streams.err_columns())));
    _terminal_drawn = now;
    _progress_shown = true;
  }
  if (_json && now - _json_written >= JSON_PROGRESS_EVERY) {
    _streams.out(
        JsonLine().text("event", "progress").text("name", _name).number("sent", sent).number("size", size).line());
    _json_written = now;
  }
}

// Over the whole line, with spaces rather than a terminal's control
// sequence, which not every console takes.
std::size_t Report::_width() const {
  const int columns = _streams.err_columns();
  // A width of 0 or 1 gives 0 here; a negative one cast to size_t would ask for an enormous run of
  // spaces.
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

std::string Report::_drawn(const std::string& line) const {
  const std::size_t length = text_columns(line);
  // Spaces up to the width cover what a longer earlier line left behind: 48 columns on an
  // 80-column terminal get 31. The comparison keeps the unsigned difference from wrapping when the
  // line is wider than that.
  return "\r" + line + std::string(length < _width() ? _width() - length : 0, ' ');
}

void Report::_clear_progress() {
  if (!_progress_shown) return;
  // The second return puts the cursor back at the row's start, where the next text begins.
  _streams.err("\r" + std::string(_width(), ' ') + "\r");
  _progress_shown = false;
}

void Report::file_result(const std::string& path, const std::string& name, const CallResult& result) {
  std::lock_guard lock(_mutex);
  _file_done(path, name, result.ok(), within_a_screen(upload_result_line(result, name), unread_of(result)), &result);
}

void Report::file_failed(const std::string& path, const std::string& name, const std::string& why) {
  std::lock_guard lock(_mutex);
  _file_done(path, name, false, "Error: " + why, nullptr);
}

void Report::_file_done(const std::string& path,
                        const std::string& name,
                        bool uploaded,
                        const std::string& line,
                        const CallResult* result) {
  if (_ended) return;
  _clear_progress();
  // The entry of the window's list of results: a failure names its file.
  const std::string entry = result_entry(FileResult{line, uploaded}, name);
  // Has to come before file_done counts this file, or the first failure would find failed() above
  // zero and not be kept.
  if (!uploaded && _run.failed() == 0) {
    _first_failure_line = line;
    _first_failure_path = path;
  }
  _run.file_done(uploaded, entry);
  _result_told = _clock();
  if (_json) {
    JsonLine event;
    event.text("event", "file_result").text("path", path).text("name", name).boolean("uploaded", uploaded);
    event.text("line", line);
    // A status of 0, or no result at all as from file_failed, is written as null rather than as a
    // number.
    if (result != nullptr && result->status != 0) {
      event.number("status", static_cast<std::uint64_t>(result->status));
    } else {
      event.null("status");
    }
    _streams.out(event.line());
  } else {
    _streams.out(shown_text(entry) + "\n");
  }
}

void Report::command_result(const std::string& command, const CallResult& result, const std::string& whole_line) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  const std::string line = within_a_screen(whole_line, unread_of(result));
  if (_json) {
    _streams.out(JsonLine()
                     .text("event", "command_result")
                     .text("command", command)
                     .boolean("ok", result.ok())
                     .text("line", line)
                     .line());
  } else {
    _streams.out(shown_text(line) + "\n");
  }
}

void Report::summary(int exit_status) {
  std::lock_guard lock(_mutex);
  if (_ended) return;
  _summary(exit_status, false);
  _ended = true;
}

bool Report::interrupt(int exit_status, bool send_run) {
  std::lock_guard lock(_mutex);
  // The run's thread may have told its summary just before; whichever takes the lock first closes
  // the run, and the other writes nothing.
  if (_ended) return false;
  _interrupted = true;
  _clear_progress();
  _streams.err("Interrupted.\n");
  if (send_run) {
    _summary(exit_status, true);
  } else if (_json) {
    _streams.out(
        JsonLine().text("event", "interrupted").number("exit_status", static_cast<std::uint64_t>(exit_status)).line());
  }
  _ended = true;
  return true;
}

void Report::_summary(int exit_status, bool interrupted) {
  _clear_progress();
  _run.end();
  std::string first;
  std::string body;
  std::string line;
  if (const auto notice = run_end_notice(_run, WindowFocus::inactive, NoticeBody::plain)) {
    line = notice->summary;
    body = notice->body;
  } else {
    line = "Sent 0 of 0 files to VARDEK";
  }
  if (_json) {
    JsonLine event;
    event.text("event", "summary")
        .number("files", static_cast<std::uint64_t>(_run.files()))
        .number("sent", static_cast<std::uint64_t>(_run.uploaded()))
        .number("failed", static_cast<std::uint64_t>(_run.failed()))
        .number("skipped", static_cast<std::uint64_t>(_skipped));
    if (_run.failed() > 0) {
      event.text("first_failure", _run.first_failure())
          .text("first_failure_line", _first_failure_line)
          .text("first_failure_path", _first_failure_path);
    } else {
      // Null rather than left out, so the event has the same keys with or without a failure.
      event.null("first_failure").null("first_failure_line").null("first_failure_path");
    }
    event.text("line", line)
        .boolean("interrupted", interrupted)
        .number("exit_status", static_cast<std::uint64_t>(exit_status));
    _streams.out(event.line());
    return;
  }
  _streams.out(line + "\n");
  if (!body.empty()) _streams.out(shown_text(body) + "\n");
}

}  // namespace qvg::cli
