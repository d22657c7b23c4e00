// The upload form for any file name, read back by the simulated device's
// streaming reader: the name as written holds no quote and no control
// character, and the form comes apart into exactly the "dest" field and one
// file part with that name and the file's bytes, whatever the pieces the
// body is produced and read in. The first byte picks those pieces; the rest
// is the name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "form_reader.h"
#include "upload_form.h"
#include "upload_name.h"

namespace {

using qvg::fuzz::check;

struct Part {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string data;
};

constexpr std::array<std::size_t, 8> PIECES = {1, 2, 3, 7, 16, 100, 4096, 1 << 20};

// The whole body as the HTTP library would ask for it, `max` bytes at a time.
std::string produced(qvg::detail::UploadForm& form, std::size_t max) {
  std::string body;
  std::string error;
  while (body.size() < form.size()) {
    const std::string_view piece = form.read(body.size(), max, error);
    check(!piece.empty() && piece.size() <= max, "each read gives 1 to max bytes", error);
    body += piece;
  }
  check(body.size() == form.size(), "the body has the size announced");
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvg::fuzz::LocalFile local;
  if (size == 0 || size - 1 > qvg::fuzz::MAX_NAME) return 0;
  const std::size_t read_max = PIECES[data[0] & 0x07U];
  const std::size_t feed_piece = PIECES[(data[0] >> 3U) & 0x07U];
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string written = qvg::escape_form_file_name(name);
  qvg::fuzz::check_written_name(name, written);

  std::string error;
  auto form = qvg::detail::UploadForm::open(local.path(), name, error);
  check(form.has_value(), "the form opens", error);
  const std::string body = produced(*form, read_max);
  const auto boundary = qvg::sim::FormReader::boundary_of(form->content_type());
  check(boundary.has_value(), "the content type names the boundary", form->content_type());

  std::vector<Part> parts;
  qvg::sim::FormReader reader(
      *boundary,
      [&](const qvg::sim::FormPartHeader& header) {
        parts.push_back({header.name, header.file_name, header.content_type, {}});
        return true;
      },
      [&](const char* bytes, std::size_t count) {
        parts.back().data.append(bytes, count);
        return true;
      });
  for (std::size_t at = 0; at < body.size(); at += feed_piece) {
    check(reader.feed(body.data() + at, std::min(feed_piece, body.size() - at)), "the reader takes the form", body);
  }
  check(reader.finished(), "the form ends with its closing delimiter", body);
  check(parts.size() == 2, "two parts, no more", body);
  check(parts[0].name == "dest" && parts[0].file_name.empty() && parts[0].data == qvg::DEST_FOLDER_NAME,
        "the dest field comes first",
        body);
  check(parts[1].name == "file", "the file part is named file", body);
  check(parts[1].file_name == written, "the file part's name is the written name", parts[1].file_name);
  check(parts[1].content_type == "application/octet-stream", "the file part's type is kept", body);
  check(parts[1].data == qvg::fuzz::FILE_BYTES, "the file's bytes arrive unchanged", parts[1].data);
  return 0;
}
