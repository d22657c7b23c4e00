#include "path_list.h"

#include <algorithm>
#include <cstring>

#include "command_line.h"
#include "console.h"

namespace qvg::cli {

namespace {

std::string shown_start(const std::string& entry, std::size_t length) {
  if (length <= PathList::SHOWN_BYTES) return entry;
  return entry.substr(0, PathList::SHOWN_BYTES) + "…";
}
}  // namespace

PathList::PathList(std::vector<std::string> arguments, std::FILE* list, bool null_separated)
    : _arguments(std::move(arguments)),
      _list(list),
      _separator(null_separated ? '\0' : '\n'),
      _buffer(list != nullptr ? READ_SIZE : 0),
      _list_ended(list == nullptr) {}

bool PathList::_fill() {
  if (_list_ended) return false;
  std::string error;
  const std::ptrdiff_t got = read_some(_list, _buffer.data(), _buffer.size(), error);
  if (got <= 0) {
    // Remembered, so that later calls don't read the list again after its end or a failure.
    _list_ended = true;
    if (got < 0) _read_error = error;
    return false;
  }
  _at = 0;
  _end = static_cast<std::size_t>(got);
  return true;
}

PathEntry PathList::_refused() {
  PathEntry refused{shown_start(_entry, _entry_length),
                    // The system would open such a path up to its first
                    // NUL, a file other than the one its last component
                    // names.
                    _entry_holds_nul ? "holds a NUL byte: NUL-ended paths need --null"
                                     : "longer than a path can be (" + longest_path_words() + ")"};
  _clear_entry();
  return refused;
}

void PathList::_clear_entry() {
  _entry.clear();
  _entry_length = 0;
  _entry_holds_nul = false;
}

std::optional<PathEntry> PathList::_ended() {
  if (_passing_over) {
    _passing_over = false;
    return std::nullopt;
  }
  // A line's closing carriage return, where the line was held whole; one
  // that was not is too long with it or without it.
  if (_separator == '\n' && _entry_length == _entry.size() && !_entry.empty() && _entry.back() == '\r') {
    _entry.pop_back();
    --_entry_length;
  }
  if (_entry.empty()) return std::nullopt;
  if (_entry_holds_nul || _entry_length > longest_entry_bytes() || longer_than_any_path(_entry)) return _refused();
  PathEntry path{file_argument_as_given(std::move(_entry)), {}};
  _clear_entry();
  return path;
}

std::optional<PathEntry> PathList::next() {
  while (_next_argument < _arguments.size()) {
    std::string path = std::move(_arguments[_next_argument++]);
    if (!path.empty()) return PathEntry{std::move(path), {}};
  }
  for (;;) {
    if (_at == _end && !_fill()) break;
    const char* start = _buffer.data() + _at;
    const void* found = std::memchr(start, _separator, _end - _at);
    const std::size_t length = found == nullptr ? _end - _at
                                                : static_cast<std::size_t>(static_cast<const char*>(found) - start);
    _at += found == nullptr ? length : length + 1;
    if (!_passing_over) {
      if (_separator != '\0' && std::memchr(start, '\0', length) != nullptr) _entry_holds_nul = true;
      // One byte past the longest path is kept, so that a line of the
      // longest path and its carriage return is still taken; nothing more
      // of it is held.
      const std::size_t room = longest_entry_bytes() + 1 - std::min(_entry.size(), longest_entry_bytes() + 1);
      _entry.append(start, std::min(length, room));
      _entry_length += length;
    }
    if (found != nullptr) {
      if (std::optional<PathEntry> entry = _ended()) return entry;
    } else if (!_passing_over && _entry_length > longest_entry_bytes() + 1) {
      // Refused at once rather than at its end, which may never come
      // (/dev/zero); the rest of it is only passed over.
      _passing_over = true;
      return _refused();
    }
  }
  // A list that could not be read to its end ends here, without the piece
  // of an entry that came before the failure.
  if (!_read_error.empty()) return std::nullopt;
  // The last entry needs no separator after it.
  return _ended();
}

}  // namespace qvg::cli
