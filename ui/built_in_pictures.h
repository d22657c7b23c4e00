#pragma once
// The program's pictures and window icon as they were when it was built,
// each with its pixels already decoded: a file whose bytes are exactly those
// of one of them is shown without decoding it again. A file changed since
// (or any other file) is decoded as it is.

#include <cstddef>
#include <span>

#include <QByteArrayView>
#include <QImage>

namespace qvg {

// One image: width × height pixels, rows of 4 × width bytes, in the form
// the window paints (QImage::Format_ARGB32_Premultiplied).
struct BuiltInImage {
  const unsigned char* pixels;
  int width;
  int height;
};

// A file of resources/ and the images Qt's reader finds in it, in its order
// (a PNG has one, the ICO one per size).
struct BuiltInPicture {
  const char* file_name;
  const char* format;  // "png" or "ico", as Qt's readers are named
  std::span<const unsigned char> file;
  std::span<const BuiltInImage> images;
};

// Every picture the program was built with (written as it is built).
std::span<const BuiltInPicture> built_in_pictures();

// The picture of `format` whose file holds exactly `bytes`, or null.
const BuiltInPicture* built_in_picture(QByteArrayView bytes, const char* format);

// Whether a built-in picture of `format` has a file of `size` bytes: a file
// of another size is none of them, and needn't be read to tell.
bool is_built_in_file_size(qint64 size, const char* format);

// `image` as a QImage over its pixels, which it doesn't copy (they last for
// the whole run); changing it makes a copy first.
QImage image_of(const BuiltInImage& image);

}  // namespace qvg
