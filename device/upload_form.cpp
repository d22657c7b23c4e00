#include "upload_form.h"

#include <algorithm>
#include <random>

#include "protocol.h"
#include "utf8_path.h"

namespace qvg::detail {
namespace {

// A boundary that no file's bytes will contain by chance: 128 random bits,
// 41 characters in all, within the 70 that RFC 2046 allows.
std::string random_boundary() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device source;
  std::string boundary = "qvg-form-";
  for (int i = 0; i < 4; ++i) {
    const unsigned int bits = source();
    // Each draw gives four bytes, lowest first, and each byte two digits: 0xA7 adds "a7". Four
    // draws make 32 digits after the 9-character prefix.
    for (int shift = 0; shift < 32; shift += 8) {
      const unsigned int byte = (bits >> shift) & 0xFFU;
      boundary += digits[byte >> 4];
      boundary += digits[byte & 0x0FU];
    }
  }
  return boundary;
}

// The view points into `text`, which must outlive it. An offset equal to the length gives an empty
// view; a larger one makes substr throw.
std::string_view part_of(const std::string& text, std::uint64_t offset, std::size_t max) {
  const std::string_view all(text);
  return all.substr(static_cast<std::size_t>(offset), max);
}

}  // namespace

std::optional<UploadForm> UploadForm::open(const std::filesystem::path& file,
                                           std::string_view file_name,
                                           std::string& error) {
  ReadOnlyFile::Failure failure;
  auto opened = ReadOnlyFile::open(file, failure);
  if (!opened) {
    const std::string name = to_utf8(file);
    switch (failure.kind) {
      case ReadOnlyFile::Failure::Kind::cannot_open:
        error = "cannot open " + name + ": " + failure.words;
        break;
      case ReadOnlyFile::Failure::Kind::cannot_read:
        error = "cannot read " + name + ": " + failure.words;
        break;
      case ReadOnlyFile::Failure::Kind::not_regular:
        error = name + " is not a regular file";
        break;
    }
    return std::nullopt;
  }
  if (opened->size() == 0) {
    // What the system sizes as empty may still have bytes, made as they are
    // read (as /proc's files are): the request can't tell its size before
    // them. A read that fails here would fail the upload anyway.
    char first = 0;
    std::string words;
    const std::ptrdiff_t got = opened->read_at(&first, 1, 0, words);
    if (got < 0) {
      error = "cannot read " + to_utf8(file) + ": " + words;
      return std::nullopt;
    }
    const std::optional<ReadOnlyFile::State> now = opened->current(words);
    if (got > 0 && now && now->size == 0) {
      error = to_utf8(file) + " cannot be sent: its size is not known until it is read";
      return std::nullopt;
    }
  }
  return UploadForm(std::move(*opened), file, file_name);
}

UploadForm::UploadForm(ReadOnlyFile file, const std::filesystem::path& path, std::string_view file_name)
    : _file(std::move(file)),
      _path_text(to_utf8(path)),
      _file_size(_file.size()),
      _boundary(random_boundary()),
      _buffer(BUFFER_SIZE) {
  // "dest" goes first, so that a device which stores the file while it
  // arrives knows the folder before the first byte of it.
  _head = "--" + _boundary + "\r\n" +
          "Content-Disposition: form-data; name=\"dest\"\r\n"
          "\r\n" +
          std::string(DEST_FOLDER_NAME) + "\r\n" + "--" + _boundary + "\r\n" +
          "Content-Disposition: form-data; name=\"file\"; filename=\"" + escape_form_file_name(file_name) +
          "\"\r\n"
          "Content-Type: application/octet-stream\r\n"
          "\r\n";
  // The leading line break belongs to the delimiter, not to the file's data.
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
    std::string words;
    const std::ptrdiff_t got = _file.read_at(_buffer.data(), want, offset, words);
    if (got < 0) {
      error = "cannot read " + _path_text + ": " + words;
      return {};
    }
    if (got == 0) {
      error = got_shorter(offset);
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
  // The first test also keeps the unsigned subtraction from wrapping.
  if (offset < _head.size() || offset - _head.size() >= _file_size || max == 0) return std::nullopt;
  const std::uint64_t at = offset - _head.size();
  return FilePart{.file = _file.native(),
                  .offset = at,
                  .count = static_cast<std::size_t>(std::min<std::uint64_t>(max, _file_size - at))};
}

bool UploadForm::file_unchanged(std::string& error) const {
  std::string words;
  const std::optional<ReadOnlyFile::State> now = _file.current(words);
  if (!now) {
    error = "cannot read " + _path_text + ": " + words;
    return false;
  }
  if (now->size < _file_size) {
    error = got_shorter(now->size);
    return false;
  }
  char extra = 0;
  const std::ptrdiff_t more = _file.read_at(&extra, 1, _file_size, words);
  if (more < 0) {
    error = "cannot read " + _path_text + ": " + words;
    return false;
  }
  if (now->size != _file_size || more > 0) {
    error = _path_text + " changed size while it was being sent (" + std::to_string(_file_size) +
            " bytes when the upload started, " + std::to_string(now->size) + " now)";
    return false;
  }
  // Of the same size, but written meanwhile: it may have been cut and
  // written again, and what the device got is then neither the old bytes
  // nor the new.
  if (now->written != _file.opened().written) {
    error = _path_text + " changed while it was being sent";
    return false;
  }
  return true;
}

std::string UploadForm::got_shorter(std::uint64_t end) const {
  return _path_text + " got shorter while it was being sent (it ended after " + std::to_string(end) + " of " +
         std::to_string(_file_size) + " bytes)";
}

}  // namespace qvg::detail
