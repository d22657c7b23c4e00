#include "upload_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "protocol.h"

namespace qvg::detail {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// A boundary that no file's bytes will contain by chance: 128 random bits,
// 41 characters in all, within the 70 that RFC 2046 allows.
std::string random_boundary() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device source;
  std::string boundary = "qvg-form-";
  for (int i = 0; i < 4; ++i) {
    const unsigned int bits = source();
    for (int shift = 0; shift < 32; shift += 8) {
      const unsigned int byte = (bits >> shift) & 0xFFU;
      boundary += digits[byte >> 4];
      boundary += digits[byte & 0x0FU];
    }
  }
  return boundary;
}

ssize_t read_at(int fd, char* data, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::string_view part_of(const std::string& text, std::uint64_t offset, std::size_t max) {
  const std::string_view all(text);
  return all.substr(static_cast<std::size_t>(offset), max);
}

}  // namespace

std::optional<UploadForm> UploadForm::open(const std::filesystem::path& file, std::string_view file_name,
                                           std::string& error) {
  // O_NONBLOCK: a FIFO put in the file's place must not hold the upload
  // waiting for a writer; it is refused below like anything not regular.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = "cannot open " + file.string() + ": " + errno_text(errno);
    return std::nullopt;
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) {
    error = "cannot read " + file.string() + ": " + errno_text(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = file.string() + " is not a regular file";
    return std::nullopt;
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return UploadForm(std::move(fd), file, static_cast<std::uint64_t>(info.st_size), file_name);
}

UploadForm::UploadForm(UniqueFd fd, std::filesystem::path path, std::uint64_t file_size,
                       std::string_view file_name)
    : _fd(std::move(fd)),
      _path(std::move(path)),
      _file_size(file_size),
      _boundary(random_boundary()),
      _buffer(BUFFER_SIZE) {
  // "dest" goes first, so that a device which stores the file while it
  // arrives knows the folder before the first byte of it.
  _head = "--" + _boundary + "\r\n" +
          "Content-Disposition: form-data; name=\"dest\"\r\n"
          "\r\n" +
          std::string(DEST_FOLDER_NAME) + "\r\n" +
          "--" + _boundary + "\r\n" +
          "Content-Disposition: form-data; name=\"file\"; filename=\"" + escape_form_file_name(file_name) +
          "\"\r\n"
          "Content-Type: application/octet-stream\r\n"
          "\r\n";
  _tail = "\r\n--" + _boundary + "--\r\n";
}

std::uint64_t UploadForm::size() const { return _head.size() + _file_size + _tail.size(); }

std::string UploadForm::content_type() const { return "multipart/form-data; boundary=" + _boundary; }

std::string_view UploadForm::read(std::uint64_t offset, std::size_t max, std::string& error) {
  if (offset < _head.size()) return part_of(_head, offset, max);
  offset -= _head.size();
  if (offset < _file_size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({max, _buffer.size(), _file_size - offset}));
    const ssize_t got = read_at(_fd.get(), _buffer.data(), want, offset);
    if (got < 0) {
      error = "cannot read " + _path.string() + ": " + errno_text(errno);
      return {};
    }
    if (got == 0) {
      error = _path.string() + " got shorter while it was being sent (it ended after " + std::to_string(offset) +
              " of " + std::to_string(_file_size) + " bytes)";
      return {};
    }
    return {_buffer.data(), static_cast<std::size_t>(got)};
  }
  offset -= _file_size;
  if (!_end_checked) {
    // The closing boundary goes out only for a file that kept its size;
    // without it the device cannot take the upload as complete.
    if (!file_unchanged(error)) return {};
    _end_checked = true;
  }
  return part_of(_tail, offset, max);
}

std::optional<BodySource::FilePart> UploadForm::file_part(std::uint64_t offset, std::size_t max) const {
  if (offset < _head.size() || offset - _head.size() >= _file_size || max == 0) return std::nullopt;
  const std::uint64_t at = offset - _head.size();
  return FilePart{.file = _fd.get(),
                  .offset = at,
                  .count = static_cast<std::size_t>(std::min<std::uint64_t>(max, _file_size - at))};
}

bool UploadForm::file_unchanged(std::string& error) const {
  struct stat info{};
  if (::fstat(_fd.get(), &info) != 0) {
    error = "cannot read " + _path.string() + ": " + errno_text(errno);
    return false;
  }
  char extra = 0;
  const ssize_t more = read_at(_fd.get(), &extra, 1, _file_size);
  if (static_cast<std::uint64_t>(info.st_size) != _file_size || more > 0) {
    error = _path.string() + " changed size while it was being sent (" + std::to_string(_file_size) +
            " bytes when the upload started, " + std::to_string(info.st_size) + " now)";
    return false;
  }
  return true;
}

}  // namespace qvg::detail
