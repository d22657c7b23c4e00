#pragma once
// The upload form as a request body: the "dest" field, then the "file" part
// whose bytes are read from disk while they are sent, straight from the file
// where the sender can (file_part) or else through one fixed buffer, so
// memory stays flat whatever the file's size. Internal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_exchange.h"
#include "read_only_file.h"

namespace qvg::detail {

class UploadForm final : public BodySource {
 public:
  // Opens `file`; on failure gives nothing and says why in `error`.
  static std::optional<UploadForm> open(const std::filesystem::path& file,
                                        std::string_view file_name,
                                        std::string& error);

  std::uint64_t size() const override;
  std::string_view read(std::uint64_t offset, std::size_t max, std::string& error) override;
  std::optional<FilePart> file_part(std::uint64_t offset, std::size_t max) const override;
  std::string content_type() const;
  // Where the file's bytes begin in the body, and how many there are.
  std::uint64_t file_start() const { return _head.size(); }
  std::uint64_t file_size() const { return _file_size; }
  // Whether the file is still as it was when it was opened: its size,
  // nothing past its end and no write since; says why not in `error`.
  bool file_unchanged(std::string& error) const;

  // What one read from disk takes at most: small enough that the piece is
  // still in the processor's cache when it is sent (a quarter of a MiB was
  // not, and its reads cost four times as much).
  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;

 private:
  UploadForm(ReadOnlyFile file, const std::filesystem::path& path, std::string_view file_name);

  std::string got_shorter(std::uint64_t end) const;

  ReadOnlyFile _file;
  std::string _path_text;  // for messages, as UTF-8
  std::uint64_t _file_size;
  std::string _boundary;
  std::string _head;  // everything before the file's bytes
  std::string _tail;  // everything after them
  std::vector<char> _buffer;
  bool _end_checked = false;
};

}  // namespace qvg::detail
