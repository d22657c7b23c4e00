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

// One entry of the run: a path, or a list entry that names no file the
// system could open, refused with why.
struct PathEntry {
  std::string path;     // its bytes; of a refused entry, its start as far as a line shows it
  std::string refused;  // empty for a path
};

class PathList final {
 public:
  // `list` (may be null: none) is read from, not closed, through its
  // descriptor and not its buffer, so an entry is given as soon as it has
  // come down a pipe; entries end at a
  // line break, or at a NUL with `null_separated`. A line's closing
  // carriage return is dropped; empty entries are skipped. An entry longer
  // than the system's longest path is refused without being held (as soon
  // as it is known to be, its end passed over), and one that holds a NUL (a
  // list of find -print0 read without --null) is refused rather than
  // opened up to its first NUL.
  PathList(std::vector<std::string> arguments, std::FILE* list, bool null_separated);
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  // The next entry; none at the end, or when the list can no longer be
  // read (then `read_error` says why).
  std::optional<PathEntry> next();
  const std::string& read_error() const { return _read_error; }

  // As much of a refused entry as its line shows.
  static constexpr std::size_t SHOWN_BYTES = 200;
  // How much of the list one read takes.
  static constexpr std::size_t READ_SIZE = 64 * 1024;

 private:
  bool _fill();
  // The entry gathered so far, at its end: a path, a refusal, or nothing
  // when it was empty or refused already.
  std::optional<PathEntry> _ended();
  PathEntry _refused();
  void _clear_entry();

  std::vector<std::string> _arguments;
  std::size_t _next_argument = 0;
  std::FILE* _list;
  char _separator;
  std::vector<char> _buffer;
  std::size_t _at = 0;
  std::size_t _end = 0;
  bool _list_ended = false;
  std::string _read_error;
  // The entry being read: its bytes up to the longest path's; past that,
  // only how long it is.
  std::string _entry;
  std::size_t _entry_length = 0;
  bool _entry_holds_nul = false;
  bool _passing_over = false;  // the rest of an entry refused before its end
};

}  // namespace qvg::cli
