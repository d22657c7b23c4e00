#pragma once
// The paths a --send run goes through, one at a time: first those given as
// arguments, then those of the --files-from list, which is read only as
// far as the run has come, so memory stays flat however long it is.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qvg::cli {

class PathList final {
 public:
  // `list` (may be null: none) is read from, not closed, through its
  // descriptor and not its buffer, so an entry is given as soon as it has
  // come down a pipe; entries end at a
  // line break, or at a NUL with `null_separated`. A line's closing
  // carriage return is dropped; empty entries are skipped.
  PathList(std::vector<std::string> arguments, std::FILE* list, bool null_separated);
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  // The next path as its bytes; none at the end, or when the list can no
  // longer be read (then `read_error` says why).
  std::optional<std::string> next();
  const std::string& read_error() const { return _read_error; }

 private:
  bool _fill();

  std::vector<std::string> _arguments;
  std::size_t _next_argument = 0;
  std::FILE* _list;
  char _separator;
  std::vector<char> _buffer;
  std::size_t _at = 0;
  std::size_t _end = 0;
  bool _list_ended = false;
  std::string _read_error;
};

}  // namespace qvg::cli
