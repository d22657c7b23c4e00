#pragma once
// The four HTTP calls to the device. Each is made once, never retried, and
// ends as exactly one CallResult; no exception leaves them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "protocol.h"

namespace qvg {

struct CallResult {
  enum class Kind {
    success,          // status 200, a JSON object whose "status" is "ok"
    error_answer,     // any other answer; `body` holds it as text
    request_failure,  // no usable answer; `message` says why
  };
  Kind kind = Kind::request_failure;
  int status = 0;       // the answer's status, 0 when there was none
  std::string body;     // the answer's body, cut at MAX_ANSWER_BODY
  std::string message;  // request_failure only

  bool ok() const { return kind == Kind::success; }
};

// How both tabs begin the line of a request failure, or of any other
// failure that leaves no answer to show: this, then its own message.
inline constexpr std::string_view FAILURE_PREFIX = "Error: ";

// Where the device listens. Only tests use another port than HTTP_PORT.
struct Endpoint {
  std::string ip;
  std::uint16_t port = HTTP_PORT;
};

// The success rule: the body is parsed only on status 200, and a 200 body
// that is not a JSON object is a request failure naming the reader's error.
CallResult classify_answer(int status, std::string body);

CallResult ping(const Endpoint& device, double timeout = PING_TIMEOUT);
CallResult update_command(const Endpoint& device, double timeout = UPDATE_TIMEOUT);
CallResult restart_command(const Endpoint& device, double timeout = RESTART_TIMEOUT);

// How far an upload has come: how many of the file's `size` bytes have
// been handed to the connection so far. Called on the uploading thread, as
// often as the body is read (thousands of times a second), so it must be
// quick; it is not called again once the request is sent whole.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t size)>;

// POST UPLOAD_PATH with a multipart/form-data body of the part "file"
// (named `file_name`, the file's bytes streamed from `file`) and the field
// "dest" = DEST_FOLDER_NAME, sent with a Content-Length.
CallResult upload_file(const Endpoint& device,
                       const std::filesystem::path& file,
                       const std::string& file_name,
                       double timeout = UPLOAD_TIMEOUT,
                       const UploadProgress& progress = {});

// The file name as it is written into the part's header, always valid
// UTF-8: '"' as %22, a backslash doubled, every control character and
// every byte that is not part of a valid UTF-8 character as %XX (so
// "caf\xE9.mp3" as "caf%E9.mp3"), every other character unchanged.
std::string escape_form_file_name(std::string_view name);

}  // namespace qvg
