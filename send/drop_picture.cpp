#include "drop_picture.h"

#include <stb_image_resize.h>

#include <QBuffer>
#include <QFile>

#include "built_in_pictures.h"
#include "resources.h"

namespace qvg {

namespace {

constexpr int RGBA_CHANNELS = 4;
constexpr int ALPHA_INDEX = 3;

// The eight signature bytes, then the IHDR chunk: length (4), type (4),
// width (4), height (4), bit depth (1), colour type (1).
constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype SIGNATURE_SIZE = 8;
constexpr qsizetype IHDR_TYPE_OFFSET = 12;
constexpr qsizetype COLOUR_TYPE_OFFSET = 25;
constexpr char PALETTE_COLOUR_TYPE = 3;

}  // namespace

bool is_palette_png(const QByteArray& png) {
  if (png.size() <= COLOUR_TYPE_OFFSET) return false;
  if (png.first(SIGNATURE_SIZE) != QByteArray(PNG_SIGNATURE, SIGNATURE_SIZE)) return false;
  if (png.mid(IHDR_TYPE_OFFSET, 4) != QByteArrayLiteral("IHDR")) return false;
  return png.at(COLOUR_TYPE_OFFSET) == PALETTE_COLOUR_TYPE;
}

QImage stretch_bicubic(const QImage& image, const QSize& size) {
  if (image.isNull() || size.isEmpty()) return {};
  // Straight (not premultiplied) alpha: stb weighs the colours by alpha
  // itself, so transparent pixels don't darken the edges.
  const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
  QImage target(size, QImage::Format_RGBA8888);
  const int done = stbir_resize_uint8_generic(source.constBits(),
                                              source.width(),
                                              source.height(),
                                              static_cast<int>(source.bytesPerLine()),
                                              target.bits(),
                                              target.width(),
                                              target.height(),
                                              static_cast<int>(target.bytesPerLine()),
                                              RGBA_CHANNELS,
                                              ALPHA_INDEX,
                                              0,
                                              STBIR_EDGE_CLAMP,
                                              STBIR_FILTER_CATMULLROM,
                                              STBIR_COLORSPACE_LINEAR,
                                              nullptr);
  if (done == 0) return {};
  return target;
}

QImage stretch_nearest(const QImage& image, const QSize& size) {
  if (image.isNull() || size.isEmpty()) return {};
  const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
  QImage target(size, QImage::Format_RGBA8888);
  const auto sw = static_cast<qint64>(source.width());
  const auto sh = static_cast<qint64>(source.height());
  const auto tw = static_cast<qint64>(size.width());
  const auto th = static_cast<qint64>(size.height());
  // Each target pixel takes the source pixel under its centre.
  for (qint64 y = 0; y < th; ++y) {
    const auto sy = static_cast<int>(((2 * y + 1) * sh) / (2 * th));
    const auto* in = reinterpret_cast<const quint32*>(source.constScanLine(sy));
    auto* out = reinterpret_cast<quint32*>(target.scanLine(static_cast<int>(y)));
    for (qint64 x = 0; x < tw; ++x) out[x] = in[((2 * x + 1) * sw) / (2 * tw)];
  }
  return target;
}

namespace {

struct DecodedPng {
  QByteArray bytes;
  QImage image;  // null when the file is missing or undecodable
};

DecodedPng read_png_file(const QString& path, const QSize& size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  DecodedPng png{file.readAll(), {}};
  // The pixels decoded as the program was built serve only a picture drawn
  // at the zone's size: a stretch starts from the file's own colours.
  if (const BuiltInPicture* picture = built_in_picture(png.bytes, "png");
      picture != nullptr && picture->images.size() == 1 &&
      QSize(picture->images.front().width, picture->images.front().height) == size) {
    png.image = image_of(picture->images.front());
    return png;
  }
  QBuffer buffer;
  buffer.setData(png.bytes);
  png.image = read_picture(&buffer, "png");
  return png;
}

// A null image when the picture is null or the stretch fails.
QImage stretched(const DecodedPng& png, const QSize& size) {
  if (png.image.isNull()) return {};
  // At its own size either filter gives back every pixel as it is (the
  // bicubic kernel weighs the neighbours 0 at whole-pixel distances), so a
  // picture drawn at the zone's size skips the resampling.
  if (png.image.size() == size) return png.image;
  return is_palette_png(png.bytes) ? stretch_nearest(png.image, size) : stretch_bicubic(png.image, size);
}

}  // namespace

QImage load_stretched_picture(const QString& path, const QSize& size, int density) {
  // The 1× file first on every screen: the window can't be built without
  // it whatever the density, and it is what a poor @2x file gives way to.
  const DecodedPng png = read_png_file(path, size);
  if (png.image.isNull()) throw RequiredPictureError(path);
  if (density == 2) {
    QImage sharp = stretched(read_png_file(double_density_path(path), size * 2), size * 2);
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2.0);
      return sharp;
    }
  }
  QImage shown = stretched(png, size);
  if (shown.isNull()) throw RequiredPictureError(path);
  return shown;
}

}  // namespace qvg
