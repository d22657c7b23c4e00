#include "console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "system_message.h"
#include "wide_text.h"

namespace qvg::cli {

namespace {

HANDLE handle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  // GetConsoleMode() fails for files and pipes, which makes it the test for a console.
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Why the C library's last call failed: the system's words for the
// system's own code, which the library keeps beside errno; errno's own
// words only where the library failed by itself (an argument it refused).
std::string library_failure() {
  const unsigned long code = _doserrno;
  return code != 0 ? system_message(static_cast<int>(code)) : std::generic_category().message(errno);
}

// A pipe whose reader has gone ends nothing; any other failure is one.
WriteOutcome failed_write() {
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return {WriteOutcome::Kind::reader_gone, {}};
  return {WriteOutcome::Kind::failed, system_message(static_cast<int>(error))};
}

}  // namespace

void prepare_standard_streams() {
  // The list on standard input is bytes: no translation of line ends.
  ::_setmode(::_fileno(stdin), _O_BINARY);
}

WriteOutcome write_all(StandardStream stream, std::string_view text) {
  const HANDLE h = handle(stream);
  // A program started without the stream has nowhere to write it to, as
  // the null device on Linux.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {WriteOutcome::Kind::reader_gone, {}};
  if (is_console(h)) {
    // The console shows every character this way, whatever its code page.
    const std::wstring line = wide_from_utf8(text);
    std::size_t at = 0;
    while (at < line.size()) {
      DWORD wrote = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(line.size() - at, 16 * 1024));
      if (::WriteConsoleW(h, line.data() + at, want, &wrote, nullptr) == 0) return failed_write();
      if (wrote == 0) return {WriteOutcome::Kind::reader_gone, {}};
      at += wrote;
    }
    return {};
  }
  while (!text.empty()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 64 * 1024));
    if (::WriteFile(h, text.data(), want, &wrote, nullptr) == 0) return failed_write();
    text.remove_prefix(wrote);
  }
  return {};
}

bool is_terminal(StandardStream stream) { return is_console(handle(stream)); }

int terminal_columns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handle(stream), &info) != 0) {
    // Left and Right are both inside the window, so 0 to 119 makes 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

std::FILE* open_list(const std::string& path, std::string& error) {
  if (path == "-") return stdin;
  _doserrno = 0;
  std::FILE* file = ::_wfopen(wide_from_utf8(path).c_str(), L"rb");
  if (file == nullptr) error = library_failure();
  return file;
}

namespace {
// A path of the system's long form (\\?\ before it), in UTF-16 units.
constexpr std::size_t LONGEST_PATH_UNITS = 32'767;
}  // namespace

std::size_t longest_entry_bytes() { return 3 * LONGEST_PATH_UNITS; }

bool longer_than_any_path(std::string_view entry) {
  // A byte that begins a character is one unit, one that begins four bytes
  // of UTF-8 two (a surrogate pair); the bytes that go on a character add
  // none.
  std::size_t units = 0;
  for (const char c : entry) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units > LONGEST_PATH_UNITS;
}

std::string longest_path_words() { return std::to_string(LONGEST_PATH_UNITS) + " UTF-16 units"; }

std::ptrdiff_t read_some(std::FILE* list, char* data, std::size_t size, std::string& error) {
  _doserrno = 0;
  const int got = ::_read(::_fileno(list), data, static_cast<unsigned int>(std::min<std::size_t>(size, 1U << 30)));
  if (got < 0) error = library_failure();
  return got;
}

}  // namespace qvg::cli
