#pragma once
// A streaming reader of a multipart/form-data body (RFC 7578) that finds the
// delimiters with memmem instead of byte by byte, for a simulated device that
// must keep up with a loopback upload. Values between quotes are taken as
// written, without unescaping, as the HTTP library's reader takes them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvg::sim {

struct FormPartHeader {
  std::string name;
  std::string file_name;
  std::string content_type;
};

class FormReader final {
 public:
  using PartBegins = std::function<bool(const FormPartHeader&)>;
  using PartData = std::function<bool(const char* data, std::size_t size)>;

  FormReader(std::string boundary, PartBegins part_begins, PartData part_data);

  // Takes the next piece of the body; false when the body is malformed or a
  // callback asked to stop.
  bool feed(const char* data, std::size_t size);
  // Whether the closing delimiter has arrived.
  bool finished() const { return _state == State::done; }

  // The boundary parameter of a Content-Type header, if it has one.
  static std::optional<std::string> boundary_of(std::string_view content_type);

 private:
  enum class State {
    preamble,
    after_delimiter,
    headers,
    body,
    done,
  };

  bool header_line(std::string_view line);

  std::string _dash_boundary;  // "--" boundary
  std::string _delimiter;      // CRLF "--" boundary
  PartBegins _part_begins;
  PartData _part_data;
  State _state = State::preamble;
  std::string _pending;  // what is not taken yet: a partial line or delimiter
  FormPartHeader _header;
};

}  // namespace qvg::sim
