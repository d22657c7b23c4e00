#pragma once
// What both upload form targets share: the local file they send, and the
// checks on a file name as the form writes it.

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "device_client.h"

namespace qvg::fuzz {

// A file's name on disk is at most this long, so the program never sends a
// longer one; both readers refuse header lines past 8 KiB.
inline constexpr std::size_t MAX_NAME = 255;

// Bytes that look like the form's own lines, so that a name that could end
// its header block would show in what the part's data turns into.
inline constexpr std::string_view FILE_BYTES = "\r\n--qvg-form-\r\nContent-Type: x\r\n\r\n\"name\"\\%22 end";

// A folder of its own under TMPDIR with the one file, gone at exit.
class LocalFile final {
 public:
  LocalFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvg-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made", pattern);
    _folder = pattern;
    _file = _folder / "track.bin";
    std::ofstream(_file, std::ios::binary) << FILE_BYTES;
  }
  ~LocalFile() {
    std::error_code ignored;
    std::filesystem::remove_all(_folder, ignored);
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  const std::filesystem::path& folder() const { return _folder; }
  const std::filesystem::path& path() const { return _file; }

 private:
  std::filesystem::path _folder;
  std::filesystem::path _file;
};

// The raw name back from its written form: %XX as that byte and a doubled
// backslash as one. Nothing when the written form is not one the escaping
// could have made.
inline std::optional<std::string> unescaped(std::string_view written) {
  std::string raw;
  for (std::size_t at = 0; at < written.size(); ++at) {
    const char c = written[at];
    if (c == '\\') {
      if (at + 1 >= written.size() || written[at + 1] != '\\') return std::nullopt;
      raw += '\\';
      ++at;
    } else if (c == '%' && at + 2 < written.size() && std::isxdigit(static_cast<unsigned char>(written[at + 1])) &&
               std::isxdigit(static_cast<unsigned char>(written[at + 2]))) {
      raw += static_cast<char>(std::stoi(std::string(written.substr(at + 1, 2)), nullptr, 16));
      at += 2;
    } else {
      raw += c;
    }
  }
  return raw;
}

// The written name stays inside its quotes on its one header line, is valid
// UTF-8 (by the C library's decoder), which Python's readers of part headers
// need, and loses nothing of the raw name: a name without '%' reads back
// from it exactly ('%' itself is written as it is, so "%22" and '"' are
// written alike).
inline void check_written_name(std::string_view raw, std::string_view written) {
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    check(c != '"' && byte >= 0x20U && byte != 0x7FU, "no quote or control character in the written name", written);
  }
  check(decoded_utf8(written).has_value(), "the written name is valid UTF-8", written);
  if (raw.find('%') == std::string_view::npos) {
    check(unescaped(written) == std::optional<std::string>(raw), "the written name reads back as the name", written);
  }
}

}  // namespace qvg::fuzz
