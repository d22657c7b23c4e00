/*
 * Writes the hand-over message and reads it back from pieces of any size. Both directions use the
 * same token and path checks, so a rule changed there changes for sender and reader alike. In the
 * reader, feed gathers bytes in _buffer, _read_header fixes _count, and _read_paths then takes out
 * whole paths until that count is reached. Any breach goes through _refuse, which is final.
 */
#include "hand_over_message.h"

#include <charconv>

#include "launch_platform.h"

namespace qvg {

namespace {

constexpr std::string_view MAGIC = "QVG-FILES 1 ";
// The header line with the largest count and token, and its line break.
constexpr std::size_t MAX_HEADER = MAGIC.size() + 6 + 1 + HAND_OVER_MAX_TOKEN + 1;

// Where char is signed, bytes above 127 are negative and fail the first comparison; where it is
// unsigned, they fail the second.
bool acceptable_token(std::string_view token) {
  if (token.empty() || token.size() > HAND_OVER_MAX_TOKEN) return false;
  for (const char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool acceptable_path(std::string_view path) {
  return is_absolute_path(path) && path.size() <= HAND_OVER_MAX_PATH && path.find('\0') == std::string_view::npos;
}

}  // namespace

// No paths is still a valid message, "QVG-FILES 1 0" and a line break.
std::optional<std::string> encode_hand_over(const std::vector<std::string>& paths, std::string_view token) {
  if (paths.size() > HAND_OVER_MAX_FILES) return std::nullopt;
  std::string message(MAGIC);
  message += std::to_string(paths.size());
  if (acceptable_token(token)) {
    message += ' ';
    message += token;
  }
  message += '\n';
  for (const std::string& path : paths) {
    if (!acceptable_path(path)) return std::nullopt;
    message += path;
    message += '\0';
    if (message.size() > HAND_OVER_MAX_BYTES) return std::nullopt;
  }
  return message;
}

HandOverReader::State HandOverReader::feed(std::string_view bytes) {
  if (_state != State::reading) return _state;
  _received += bytes.size();
  // The total is checked before anything is stored, so _buffer can't outgrow the bound.
  if (_received > HAND_OVER_MAX_BYTES) return _refuse();
  _buffer.append(bytes);
  // _count being set marks the header as read; a count of 0 counts as set.
  if (!_count && !_read_header()) return _state;
  _read_paths();
  return _state;
}

HandOverReader::State HandOverReader::_refuse() {
  _state = State::refused;
  _buffer.clear();
  _buffer.shrink_to_fit();
  _paths.clear();
  _token.clear();
  return _state;
}

// False while the header is incomplete or when it is refused.
bool HandOverReader::_read_header() {
  const std::size_t end = _buffer.find('\n');
  if (end == std::string::npos) {
    // MAX_HEADER is 12 + 6 + 1 + 256 + 1 = 276 bytes, so that many without a line break can't
    // become a header.
    if (_buffer.size() >= MAX_HEADER) _refuse();
    return false;
  }
  const std::string_view line = std::string_view(_buffer).substr(0, end);
  if (line.size() + 1 > MAX_HEADER || line.substr(0, MAGIC.size()) != MAGIC) {
    _refuse();
    return false;
  }
  std::string_view digits = line.substr(MAGIC.size());
  const std::size_t space = digits.find(' ');
  if (space != std::string_view::npos) {
    const std::string_view token = digits.substr(space + 1);
    if (!acceptable_token(token)) {
      _refuse();
      return false;
    }
    // Copied, because the views into _buffer end with the erase below.
    _token = token;
    digits = digits.substr(0, space);
  }
  std::size_t count = 0;
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Exactly the decimal digits of the count, without a sign or leading zero.
  if (error != std::errc() || last != digits.data() + digits.size() || digits.empty() ||
      (digits.size() > 1 && digits.front() == '0') || count > HAND_OVER_MAX_FILES) {
    _refuse();
    return false;
  }
  _count = count;
  _buffer.erase(0, end + 1);
  return true;
}

void HandOverReader::_read_paths() {
  std::size_t start = 0;
  while (_paths.size() < *_count) {
    const std::size_t end = _buffer.find('\0', start);
    if (end == std::string::npos) {
      // Exactly 4096 bytes may still be a full path waiting for its NUL; one more can't be.
      if (_buffer.size() - start > HAND_OVER_MAX_PATH) {
        _refuse();
        return;
      }
      break;
    }
    const std::string_view path = std::string_view(_buffer).substr(start, end - start);
    if (!acceptable_path(path)) {
      _refuse();
      return;
    }
    _paths.emplace_back(path);
    start = end + 1;
  }
  // Erased once after the loop, which keeps start valid inside it and leaves just the unfinished
  // path for the next feed.
  _buffer.erase(0, start);
  if (_paths.size() == *_count) {
    _state = State::complete;
    _buffer.clear();
  }
}

}  // namespace qvg
