/*
 * Matches a file against the built-in table by format and exact bytes, and wraps decoded pixels as
 * an image without copying them. The size check needs no file contents, so it can come before the
 * read.
 */
#include "built_in_pictures.h"

#include <algorithm>
#include <cstring>

#include <QByteArrayAlgorithms>

namespace qvg {

const BuiltInPicture* built_in_picture(QByteArrayView bytes, const char* format) {
  for (const BuiltInPicture& picture : built_in_pictures()) {
    // The sizes must agree before memcmp runs, or it could read past the end of the shorter
    // buffer.
    if (qstricmp(picture.format, format) == 0 && static_cast<qsizetype>(picture.file.size()) == bytes.size() &&
        std::memcmp(picture.file.data(), bytes.data(), picture.file.size()) == 0) {
      return &picture;
    }
  }
  return nullptr;
}

bool is_built_in_file_size(qint64 size, const char* format) {
  return std::any_of(built_in_pictures().begin(), built_in_pictures().end(), [&](const BuiltInPicture& picture) {
    return static_cast<qint64>(picture.file.size()) == size && qstricmp(picture.format, format) == 0;
  });
}

// Rows follow each other without padding: an image 48 pixels wide steps 192 bytes per row.
QImage image_of(const BuiltInImage& image) {
  // The const constructor: Qt never writes to these pixels, it copies them
  // before any change.
  return QImage(image.pixels,
                image.width,
                image.height,
                4 * static_cast<qsizetype>(image.width),
                QImage::Format_ARGB32_Premultiplied);
}

}  // namespace qvg
