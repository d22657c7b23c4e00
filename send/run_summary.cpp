/*
 * Tallies one upload run and derives from it the closing notification and the launcher entry's
 * state. Files and results count only between start() and end(). The counts outlive end() until
 * the next start(), so the notice can be built once the run is over, while the launcher state goes
 * blank.
 */
#include "run_summary.h"

namespace qvg {

namespace {

std::string files_word(std::size_t count) { return count == 1 ? "file" : "files"; }

// At most `limit` characters of UTF-8 text, cut between characters.
std::string cut(const std::string& text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only a character's first byte counts, so the cut never splits one: at limit 2, "aéb" becomes
    // "aé…", while "aé" comes back whole.
    if ((byte & 0xC0U) == 0x80U) continue;  // inside a character
    if (characters == limit) return text.substr(0, i) + "\u2026";
    ++characters;
  }
  return text;
}

std::string escaped_for_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void UploadTally::start() {
  *this = UploadTally{};
  _running = true;
}

void UploadTally::add(std::size_t count) {
  if (_running) _files += count;
}

void UploadTally::file_done(bool uploaded, const std::string& entry) {
  if (!_running) return;
  ++_done;
  if (uploaded) {
    ++_uploaded;
  } else if (_done - _uploaded == 1) {
    // _done already includes this file, so a difference of 1 marks the first failure; later ones
    // leave the entry alone.
    _first_failure = entry;
  }
  // A result for a file the run was never told of still counts it, so
  // that no more files are done than the run holds.
  if (_files < _done) _files = _done;
}

void UploadTally::end() { _running = false; }

std::optional<RunNotice> run_end_notice(const UploadTally& run, WindowFocus window, NoticeBody body) {
  if (window == WindowFocus::active || run.running() || run.files() == 0) return std::nullopt;
  RunNotice notice;
  notice.summary = "Sent " + std::to_string(run.uploaded()) + " of " + std::to_string(run.files()) + " " +
                   files_word(run.files()) + " to VARDEK";
  if (run.failed() > 0) {
    // Cut before escaping: the other way round, the limit would count the escapes' own characters
    // and could split one.
    std::string failure = cut(run.first_failure(), NOTICE_FAILURE_CHARACTERS);
    if (body == NoticeBody::markup) failure = escaped_for_markup(failure);
    notice.body = run.failed() == 1 ? "1 file failed: " + failure
                                    : std::to_string(run.failed()) + " files failed, the first: " + failure;
  }
  return notice;
}

LauncherState launcher_state(const UploadTally& run) {
  if (!run.running() || run.files() == 0) return {};
  LauncherState state;
  // files() is not 0 here, and file_done() keeps it at least done(), so the share stays within 1
  // and the count left can't wrap: 1 of 4 done gives 0.25 and 3.
  state.progress = static_cast<double>(run.done()) / static_cast<double>(run.files());
  state.progress_visible = true;
  state.count = static_cast<std::int64_t>(run.files() - run.done());
  state.count_visible = true;
  return state;
}

}  // namespace qvg
