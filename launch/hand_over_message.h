#pragma once
// The message a later start hands over to the running copy (running_copy.h
// names the words): its files, as absolute paths. Plain C++. The running
// copy takes it as outside input: it is bounded, and anything that is not
// exactly such a message is refused as a whole.
//
// Form: the line "QVG-FILES 1 COUNT\n", or "QVG-FILES 1 COUNT TOKEN\n" with
// the desktop's token for bringing the window forward, then COUNT paths,
// each followed by a NUL byte (no path holds one). Bytes after the last path
// are not read. The running copy answers a message it has taken whole with
// HAND_OVER_ANSWER and closes the connection; anything else it closes
// without a word.
//
// The paths are the system's bytes on Linux and UTF-8 on Windows
// (launch_platform.h), carried unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvg {

// Bounds on one message: far above what one command line can carry (Linux
// allows about 2 MiB of arguments in all), so that no real start is refused.
inline constexpr std::size_t HAND_OVER_MAX_FILES = 100'000;
inline constexpr std::size_t HAND_OVER_MAX_BYTES = 4 * 1024 * 1024;
// The longest path a file can be opened by.
inline constexpr std::size_t HAND_OVER_MAX_PATH = 4096;
// The running copy's answer to a message it has taken.
inline constexpr std::string_view HAND_OVER_ANSWER = "QVG-TAKEN 1\n";
// The longest activation token; its bytes are printable ASCII, no space.
inline constexpr std::size_t HAND_OVER_MAX_TOKEN = 256;

// The message for `paths`; none when they don't fit the bounds or one of
// them is not an absolute path. A token that is not fit to send is left
// out: it only helps the window to the front.
std::optional<std::string> encode_hand_over(const std::vector<std::string>& paths, std::string_view token = {});

// Reads one message from the bytes as they arrive.
class HandOverReader final {
 public:
  enum class State {
    reading,
    complete,
    refused,
  };

  // Adds bytes that arrived; the state after them. Once complete or
  // refused, further bytes change nothing.
  State feed(std::string_view bytes);
  State state() const { return _state; }
  // The paths, in order, once complete.
  const std::vector<std::string>& paths() const { return _paths; }
  // The activation token, once complete; empty when there was none.
  const std::string& token() const { return _token; }

 private:
  State _refuse();
  bool _read_header();
  void _read_paths();

  State _state = State::reading;
  std::string _buffer;  // what is not yet taken apart
  std::size_t _received = 0;
  std::optional<std::size_t> _count;
  std::vector<std::string> _paths;
  std::string _token;
};

}  // namespace qvg
