/*
 * Parses a multipart form as it arrives, in pieces of any size, and passes each part on without
 * gathering its content. feed() appends the new bytes to those left over and runs a state machine:
 * preamble, after a delimiter, headers, body, done. Each state either uses up bytes and moves on
 * or stops for lack of them, and what it couldn't decide yet stays for the next call. For each
 * part the callback for its header comes first, then those for its data; if either returns false,
 * feed() does too.
 */
#include "form_reader.h"

#include <strings.h>

#include <cstring>

namespace qvg::sim {
namespace {

// Longer header blocks are refused, as the HTTP library refuses them.
constexpr std::size_t MAX_HEADER_LINE = 8192;

// The C library looks for the needle's first byte, which is a line end in
// every needle here and rare in a file's bytes.
std::size_t find(std::string_view haystack, std::size_t from, std::string_view needle) {
  if (from >= haystack.size()) return std::string_view::npos;
  return haystack.find(needle, from);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The views aren't null-terminated, so the lengths are compared first and then bound the
// comparison, which ignores case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Calls `take(key, value)` for each parameter after the first ';' of a
// header value; a quoted value runs to the next quote.
template <typename Take>
void each_parameter(std::string_view value, Take take) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    const std::size_t equals = value.find('=', at);
    if (equals == std::string_view::npos) return;
    const std::string_view key = trimmed(value.substr(at, equals - at));
    std::size_t start = equals + 1;
    while (start < value.size() && value[start] == ' ') ++start;
    std::string_view parameter;
    if (start < value.size() && value[start] == '"') {
      const std::size_t close = value.find('"', start + 1);
      // A quote that never closes ends the scan; the parameters already handed over stand.
      if (close == std::string_view::npos) return;
      parameter = value.substr(start + 1, close - start - 1);
      // Searched from the closing quote on, so a ';' inside the quotes doesn't split the value: in
      // `form-data; name="a;b"; x=1` the name is "a;b" and x follows.
      at = value.find(';', close);
    } else {
      const std::size_t end = value.find(';', start);
      parameter = trimmed(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      at = end;
    }
    take(key, parameter);
  }
}

}  // namespace

// Two forms of the boundary: for "b", "--b" finds the first one, which may open the body with no
// line end before it, and "\r\n--b" finds the later ones.
FormReader::FormReader(std::string boundary, PartBegins part_begins, PartData part_data)
    : _dash_boundary("--" + boundary),
      _delimiter("\r\n--" + boundary),
      _part_begins(std::move(part_begins)),
      _part_data(std::move(part_data)) {}

std::optional<std::string> FormReader::boundary_of(std::string_view content_type) {
  std::optional<std::string> boundary;
  each_parameter(content_type, [&](std::string_view key, std::string_view value) {
    // An empty boundary counts as none, and of several the last one wins.
    if (same_name(key, "boundary") && !value.empty()) boundary = std::string(value);
  });
  return boundary;
}

bool FormReader::feed(const char* data, std::size_t size) {
  _pending.append(data, size);
  const std::string_view pending(_pending);
  std::size_t at = 0;
  bool more = true;
  while (more) {
    switch (_state) {
      case State::preamble: {
        const std::size_t found = find(pending, at, _dash_boundary);
        if (found == std::string_view::npos) {
          // Keeps as many bytes as the boundary is long, in case its start has arrived: with "--b"
          // and 10 bytes pending, the last 3 stay.
          at = pending.size() > _dash_boundary.size() ? pending.size() - _dash_boundary.size() : at;
          more = false;
        } else {
          at = found + _dash_boundary.size();
          _state = State::after_delimiter;
        }
        break;
      }
      case State::after_delimiter: {
        // Two bytes decide what follows: "--" ends the form, a line end starts a part, and
        // anything else, even a blank, is refused.
        if (pending.size() - at < 2) {
          more = false;
        } else if (pending.compare(at, 2, "--") == 0) {
          _state = State::done;
        } else if (pending.compare(at, 2, "\r\n") == 0) {
          at += 2;
          // Cleared for each part, so that a part without a file name or content type doesn't
          // inherit the previous one's.
          _header = {};
          _state = State::headers;
        } else {
          return false;
        }
        break;
      }
      case State::headers: {
        const std::size_t end = find(pending, at, "\r\n");
        if (end == std::string_view::npos) {
          // Bounds how much an unfinished line can pile up: 8192 bytes still wait for more, 8193
          // are refused.
          if (pending.size() - at > MAX_HEADER_LINE) return false;
          more = false;
          break;
        }
        const std::string_view line = pending.substr(at, end - at);
        at = end + 2;
        if (line.empty()) {
          // The empty line ends the headers, so the header is complete when the callback sees it.
          if (!_part_begins(_header)) return false;
          _state = State::body;
        } else if (!header_line(line)) {
          return false;
        }
        break;
      }
      case State::body: {
        const std::size_t found = find(pending, at, _delimiter);
        // Without a delimiter, all but what could be its start is data.
        const std::size_t data_end = found != std::string_view::npos            ? found
                                     : pending.size() >= at + _delimiter.size() ? pending.size() - _delimiter.size() + 1
                                                                                : at;
        // With "\r\n--b" (5 bytes) and 12 pending without a match, 8 are passed on and 4 kept, one
        // fewer than a whole delimiter. A part with no content gets no data call. The pointer
        // holds only during the call.
        if (data_end > at && !_part_data(pending.data() + at, data_end - at)) return false;
        at = data_end;
        if (found == std::string_view::npos) {
          more = false;
        } else {
          // The line end before the boundary belongs to the delimiter, so it isn't part of the
          // content.
          at += _delimiter.size();
          _state = State::after_delimiter;
        }
        break;
      }
      case State::done:
        at = pending.size();  // the epilogue is ignored
        more = false;
        break;
    }
  }
  // Only after the loop, since `pending` views this string and erasing earlier would shift the
  // bytes under it.
  _pending.erase(0, at);
  // True means nothing was refused so far, not that the form is complete.
  return true;
}

bool FormReader::header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = trimmed(line.substr(0, colon));
  const std::string_view value = trimmed(line.substr(colon + 1));
  if (same_name(name, "Content-Type")) {
    _header.content_type = std::string(value);
  } else if (same_name(name, "Content-Disposition")) {
    // "form-data" has 9 characters; any other disposition refuses the form, while headers of other
    // names are skipped.
    if (value.size() < 9 || !same_name(value.substr(0, 9), "form-data")) return false;
    each_parameter(value, [this](std::string_view key, std::string_view parameter) {
      if (same_name(key, "name")) _header.name = std::string(parameter);
      // The whole key must match, so a "filename*" parameter is ignored.
      if (same_name(key, "filename")) _header.file_name = std::string(parameter);
    });
  }
  return true;
}

}  // namespace qvg::sim
