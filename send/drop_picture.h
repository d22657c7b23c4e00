#pragma once
// The drop zone's picture: a PNG stretched to an exact size with
// stb_image_resize, bicubic (Catmull-Rom), or nearest neighbour when the
// PNG holds a palette picture, whose colours must not be blended.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace qvg {

// Whether `png` is a PNG whose colour type (IHDR) is the palette type 3.
bool is_palette_png(const QByteArray& png);

// `image` stretched to exactly `size`, its aspect ratio not kept; a null
// image when it is null or the size is empty.
QImage stretch_bicubic(const QImage& image, const QSize& size);
QImage stretch_nearest(const QImage& image, const QSize& size);

// Decodes the PNG file at `path` and stretches it to `size`, by the filter
// its colour type asks for. Throws RequiredPictureError naming the file when
// it is missing or undecodable, at any density. At `density` 2 it then takes
// the file's `@2x` rendering instead, stretched the same way to twice `size`
// and shown at `size` (device pixel ratio 2), when that decodes; otherwise,
// silently, the picture itself. At 1 the `@2x` file isn't touched.
QImage load_stretched_picture(const QString& path, const QSize& size, int density = 1);

}  // namespace qvg
