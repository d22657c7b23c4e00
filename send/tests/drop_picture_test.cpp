// The drop zone's picture: stretched to the exact size, bicubic for a
// truecolour picture, nearest neighbour for a palette one.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "drop_picture.h"
#include "resources.h"

namespace qvg {
namespace {

QByteArray png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

// Two colours side by side, left red and right blue.
QImage two_colours(QImage::Format format) {
  QImage image(4, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return image.convertToFormat(format);
}

class DropPicture : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(DropPicture, TellsPaletteFromTruecolourByTheColourType) {
  EXPECT_TRUE(is_palette_png(png_of(two_colours(QImage::Format_Indexed8))));
  EXPECT_FALSE(is_palette_png(png_of(two_colours(QImage::Format_ARGB32))));
  EXPECT_FALSE(is_palette_png(png_of(two_colours(QImage::Format_RGB32))));
  EXPECT_FALSE(is_palette_png(QByteArrayLiteral("not a png at all, but long enough")));
}

TEST_F(DropPicture, PaletteStretchKeepsOnlyThePictureColours) {
  const QString path = write(QStringLiteral("palette.png"), png_of(two_colours(QImage::Format_Indexed8)));
  const QImage stretched = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(stretched.size(), QSize(900, 210));
  for (int x = 0; x < 900; ++x) {
    const QRgb pixel = stretched.pixel(x, 105);
    EXPECT_EQ(pixel, x < 450 ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) << "x = " << x;
  }
}

TEST_F(DropPicture, TruecolourStretchIsBicubicAcrossTheEdge) {
  const QString path = write(QStringLiteral("rgba.png"), png_of(two_colours(QImage::Format_ARGB32)));
  const QImage stretched = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(stretched.size(), QSize(900, 210));
  // Where the two colours meet they are blended, which nearest neighbour
  // never does; far from the edge each keeps its own colour.
  const QColor middle = stretched.pixelColor(449, 105);
  EXPECT_GT(middle.red(), 0);
  EXPECT_GT(middle.blue(), 0);
  EXPECT_EQ(stretched.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(stretched.pixelColor(899, 209), QColor(0, 0, 255));
}

TEST_F(DropPicture, SameSizeBicubicChangesNothing) {
  QImage gradient(90, 21, QImage::Format_RGBA8888);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 90; ++x) gradient.setPixelColor(x, y, QColor(x * 2, y * 10, 255 - x, 255));
  EXPECT_EQ(stretch_bicubic(gradient, gradient.size()), gradient);
}

TEST_F(DropPicture, PictureOfTheZonesSizeIsShownAsItIs) {
  QImage drawn(900, 210, QImage::Format_ARGB32);
  for (int y = 0; y < 210; ++y)
    for (int x = 0; x < 900; ++x) drawn.setPixelColor(x, y, QColor(x % 256, y, 255 - x % 256, (x + y) % 256));
  const QString path = write(QStringLiteral("zone.png"), png_of(drawn));
  const QImage shown = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(shown.size(), QSize(900, 210));
  for (int y = 0; y < 210; y += 13)
    for (int x = 0; x < 900; x += 7) EXPECT_EQ(shown.pixelColor(x, y), drawn.pixelColor(x, y)) << x << "," << y;
}

TEST_F(DropPicture, MissingOrUndecodableFileNamesTheFile) {
  const QString missing = dir.filePath(QStringLiteral("missing.png"));
  const QString broken = write(QStringLiteral("broken.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n garbage"));
  for (const QString& path : {missing, broken}) {
    try {
      load_stretched_picture(path, QSize(900, 210));
      ADD_FAILURE() << "no failure for " << path.toStdString();
    } catch (const RequiredPictureError& error) {
      EXPECT_EQ(error.file(), path);
    }
  }
}

}  // namespace
}  // namespace qvg
