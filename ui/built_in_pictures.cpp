#include "built_in_pictures.h"

#include <algorithm>
#include <cstring>

#include <QByteArrayAlgorithms>

namespace qvg {

const BuiltInPicture* built_in_picture(QByteArrayView bytes, const char* format) {
  for (const BuiltInPicture& picture : built_in_pictures()) {
    if (qstricmp(picture.format, format) == 0 && static_cast<qsizetype>(picture.file.size()) == bytes.size() &&
        std::memcmp(picture.file.data(), bytes.data(), picture.file.size()) == 0) {
      return &picture;
    }
  }
  return nullptr;
}

qsizetype largest_built_in_file() {
  std::size_t largest = 0;
  for (const BuiltInPicture& picture : built_in_pictures()) largest = std::max(largest, picture.file.size());
  return static_cast<qsizetype>(largest);
}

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
