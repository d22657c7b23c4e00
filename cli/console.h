#pragma once
// The standard streams as the commands without a window use them. One file
// per system: console_unix.cpp (descriptors 0 to 2), console_win.cpp (the
// standard handles; the console itself gets its text as UTF-16).

#include <cstdio>
#include <string>
#include <string_view>

namespace qvg::cli {

enum class StandardStream {
  out,
  err,
};

// Before anything else: a standard stream that was closed is opened on the
// null device, so that no file or socket the run opens takes its place; a
// write to a closed pipe fails instead of ending the program.
void prepare_standard_streams();

// How a write to a standard stream ended. A reader that has gone (a
// closed pipe) is no failure of the run's; any other is, as GNU tools take
// it at their exit.
struct WriteOutcome {
  enum class Kind {
    written,
    reader_gone,
    failed,
  };
  Kind kind = Kind::written;
  std::string error;  // failed: the system's words

  explicit operator bool() const { return kind == Kind::written; }
};

// Writes all of `text`, waiting as long as the stream needs; when it
// fails, the rest is dropped.
WriteOutcome write_all(StandardStream stream, std::string_view text);

bool is_terminal(StandardStream stream);
// The terminal's width in columns; 80 when it can't be told.
int terminal_columns(StandardStream stream);

// The list of --files-from, read as bytes: a file named by its UTF-8 path,
// or standard input for "-". Null with the system's words in `error`.
std::FILE* open_list(const std::string& path, std::string& error);

// The longest path the system opens, in a list entry's bytes: 4,096 on
// Linux; on Windows 32,767 UTF-16 units, each at most three bytes of
// UTF-8. An entry longer than that is no path; one of at most that many
// bytes may still be (on Windows: more units than a path can have).
std::size_t longest_entry_bytes();
bool longer_than_any_path(std::string_view entry);
// How long the longest path is, for the line that refuses a longer one:
// "4096 bytes".
std::string longest_path_words();

// What has come of the list, up to `size` bytes, without waiting for more
// once something came (a pipe gives what its writer has written so far):
// how many, 0 at its end, -1 on failure with the system's words.
std::ptrdiff_t read_some(std::FILE* list, char* data, std::size_t size, std::string& error);

}  // namespace qvg::cli
