#include "device_client.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "http_exchange.h"
#include "upload_form.h"

namespace qvg {

namespace {

// The upload form as it is, telling `progress` of each offset it is read
// from: all that lies before it has been handed to the connection.
class ObservedForm final : public detail::BodySource {
 public:
  // Keeps references only, so the form and the progress function must outlive it; in upload_file
  // both last until the exchange has returned.
  ObservedForm(detail::UploadForm& form, const UploadProgress& progress) : _form(form), _progress(progress) {}

  std::uint64_t size() const override { return _form.size(); }
  std::string_view read(std::uint64_t offset, std::size_t max, std::string& error) override {
    tell(offset);
    return _form.read(offset, max, error);
  }
  // The body can be taken as bytes or as a piece of the file, so this reports its offset just as
  // read() does.
  std::optional<FilePart> file_part(std::uint64_t offset, std::size_t max) const override {
    tell(offset);
    return _form.file_part(offset, max);
  }

 private:
  void tell(std::uint64_t offset) const {
    const std::uint64_t start = _form.file_start();
    const std::uint64_t size = _form.file_size();
    // Counts file bytes only, not the form text around them. With a file of 1000 bytes starting at
    // 200, offset 150 tells 0, offset 700 tells 500 and offset 1250 tells 1000. The comparison
    // comes first because the unsigned subtraction would wrap below the start.
    _progress(offset <= start ? 0 : std::min(offset - start, size), size);
  }

  detail::UploadForm& _form;
  const UploadProgress& _progress;
};

}  // namespace

CallResult classify_answer(int status, std::string body) {
  // Noted before the resize, after which a shortened body looks like one of exactly the permitted
  // size.
  const bool cut = body.size() > MAX_ANSWER_BODY;
  if (cut) body.resize(MAX_ANSWER_BODY);
  return detail::classify(status, std::move(body), cut, "the answer");
}

CallResult ping(const Endpoint& device, double timeout) {
  return detail::exchange(device, {.method = "GET", .path = PING_PATH, .content_type = {}, .body = nullptr}, timeout);
}

CallResult update_command(const Endpoint& device, double timeout) {
  return detail::exchange(
      device, {.method = "POST", .path = UPDATE_PATH, .content_type = {}, .body = nullptr}, timeout);
}

CallResult restart_command(const Endpoint& device, double timeout) {
  return detail::exchange(
      device, {.method = "POST", .path = RESTART_PATH, .content_type = {}, .body = nullptr}, timeout);
}

CallResult upload_file(const Endpoint& device,
                       const std::filesystem::path& file,
                       const std::string& file_name,
                       double timeout,
                       const UploadProgress& progress) {
  try {
    std::string error;
    auto form = detail::UploadForm::open(file, file_name, error);
    if (!form) return detail::request_failure(std::move(error));
    std::optional<ObservedForm> observed;
    detail::BodySource* body = &*form;
    if (progress) body = &observed.emplace(*form, progress);
    CallResult result = detail::exchange(
        device, {.method = "POST", .path = UPLOAD_PATH, .content_type = form->content_type(), .body = body}, timeout);
    // Until the device has answered, what was handed to the system may still
    // be read from the file: sendfile hands over the file's pages, not a copy
    // of them, and a page cut off the file meanwhile goes out as zeros. So
    // only a file that is still as it was has arrived whole.
    if (result.kind == CallResult::Kind::success && !form->file_unchanged(error)) {
      return detail::request_failure(std::move(error));
    }
    return result;
  } catch (const std::exception& e) {
    return detail::request_failure(std::string("the upload failed: ") + e.what());
  } catch (...) {
    return detail::request_failure("the upload failed");
  }
}

std::string escape_form_file_name(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      escaped += "%22";
    } else if (c == '\\') {
      escaped += "\\\\";
    } else if (byte < 0x20U || byte == 0x7FU) {
      // Two hex digits, high half first: a line feed (0x0A) becomes %0A. Bytes from 0x80 up are
      // copied below, which keeps UTF-8 names whole.
      escaped += '%';
      escaped += hex[byte >> 4];
      escaped += hex[byte & 0x0FU];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace qvg
