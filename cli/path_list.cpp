#include "path_list.h"

#include <cstring>

#include "command_line.h"
#include "console.h"

namespace qvg::cli {

namespace {
constexpr std::size_t BUFFER_SIZE = 64 * 1024;
}

PathList::PathList(std::vector<std::string> arguments, std::FILE* list, bool null_separated)
    : _arguments(std::move(arguments)),
      _list(list),
      _separator(null_separated ? '\0' : '\n'),
      _buffer(list != nullptr ? BUFFER_SIZE : 0),
      _list_ended(list == nullptr) {}

bool PathList::_fill() {
  if (_list_ended) return false;
  std::string error;
  const std::ptrdiff_t got = read_some(_list, _buffer.data(), _buffer.size(), error);
  if (got <= 0) {
    _list_ended = true;
    if (got < 0) _read_error = error;
    return false;
  }
  _at = 0;
  _end = static_cast<std::size_t>(got);
  return true;
}

std::optional<std::string> PathList::next() {
  while (_next_argument < _arguments.size()) {
    std::string path = std::move(_arguments[_next_argument++]);
    if (!path.empty()) return path;
  }
  std::string entry;
  for (;;) {
    if (_at == _end && !_fill()) break;
    const char* start = _buffer.data() + _at;
    const void* found = std::memchr(start, _separator, _end - _at);
    if (found == nullptr) {
      entry.append(start, _end - _at);
      _at = _end;
      continue;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
    entry.append(start, length);
    _at += length + 1;
    if (_separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) return file_argument_as_given(std::move(entry));
  }
  // A list that could not be read to its end ends here, without the piece
  // of an entry that came before the failure.
  if (!_read_error.empty()) return std::nullopt;
  // The last entry needs no separator after it.
  if (_separator == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
  if (!entry.empty()) return file_argument_as_given(std::move(entry));
  return std::nullopt;
}

}  // namespace qvg::cli
