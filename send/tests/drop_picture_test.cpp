// The drop zone's picture: stretched to the exact size, bicubic for a
// truecolour picture, nearest neighbour for a palette one.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "built_in_pictures.h"
#include "drop_picture.h"
#include "files.h"
#include "resources.h"

namespace qvg {
namespace {

// The bytes come from Qt's own PNG writer, so the image's format decides the PNG's colour type: an
// Indexed8 image gives a palette file. A failed save is recorded but doesn't stop the test.
QByteArray png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

// Two colours side by side, left red and right blue.
QImage two_colours(QImage::Format format) {
  // Drawn in a truecolour format first, because setPixel on an indexed image takes an index into
  // the colour table, not a colour. The edge lies at half the width, between columns 1 and 2 of 4.
  QImage image(4, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return image.convertToFormat(format);
}

// GoogleTest builds a new fixture for each test, so each gets an empty directory of its own and
// the repeated names such as zone.png never meet.
class DropPicture : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    // WriteOnly truncates, so writing the same name again replaces the file. The QFile closes as
    // it leaves scope, so the bytes are written out before a caller hands the path to the loader.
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
  // A PNG holds its colour type at byte 25. This text has 33 characters and reaches past that
  // place, so it is refused for its content and not for a missing byte.
  EXPECT_FALSE(is_palette_png(QByteArrayLiteral("not a png at all, but long enough")));
}

TEST_F(DropPicture, PaletteStretchKeepsOnlyThePictureColours) {
  const QString path = write(QStringLiteral("palette.png"), png_of(two_colours(QImage::Format_Indexed8)));
  const QImage stretched = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(stretched.size(), QSize(900, 210));
  // Four columns stretched to 900 get 225 each, so the two red ones cover x = 0 to 449 and blue
  // starts at 450. Any blended pixel near the edge would fail the exact comparison.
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
  // Column 449 is the last one on the red side, where nearest neighbour would give pure red, with
  // no blue at all.
  EXPECT_GT(middle.red(), 0);
  EXPECT_GT(middle.blue(), 0);
  // Opposite corners lie far from the edge. Comparing exactly, alpha included, also shows that the
  // filter doesn't darken or fade the picture's border, where it has no neighbours on one side.
  EXPECT_EQ(stretched.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(stretched.pixelColor(899, 209), QColor(0, 0, 255));
}

TEST_F(DropPicture, SameSizeBicubicChangesNothing) {
  QImage gradient(90, 21, QImage::Format_RGBA8888);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 90; ++x) gradient.setPixelColor(x, y, QColor(x * 2, y * 10, 255 - x, 255));
  // QImage's comparison covers size and format as well as pixels, so the result must keep
  // RGBA8888. Neighbouring pixels differ throughout, so a shift by a single pixel would show.
  EXPECT_EQ(stretch_bicubic(gradient, gradient.size()), gradient);
}

TEST_F(DropPicture, PictureOfTheZonesSizeIsShownAsItIs) {
  QImage drawn(900, 210, QImage::Format_ARGB32);
  for (int y = 0; y < 210; ++y)
    for (int x = 0; x < 900; ++x) drawn.setPixelColor(x, y, QColor(x % 256, y, 255 - x % 256, (x + y) % 256));
  const QString path = write(QStringLiteral("zone.png"), png_of(drawn));
  const QImage shown = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(shown.size(), QSize(900, 210));
  // A sample of 17 rows by 129 columns. It includes (0, 0), which is blue at alpha 0: a trip
  // through premultiplied alpha would lose that colour, so the match shows there was none.
  for (int y = 0; y < 210; y += 13)
    for (int x = 0; x < 900; x += 7) EXPECT_EQ(shown.pixelColor(x, y), drawn.pixelColor(x, y)) << x << "," << y;
}

TEST_F(DropPicture, MissingOrUndecodableFileNamesTheFile) {
  const QString missing = dir.filePath(QStringLiteral("missing.png"));
  // The eight signature bytes are right and only what follows is junk, so the file looks like a
  // PNG until it is decoded.
  const QString broken = write(QStringLiteral("broken.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n garbage"));
  for (const QString& path : {missing, broken}) {
    try {
      load_stretched_picture(path, QSize(900, 210));
      // Reached only when the call returns normally. An exception of another type isn't caught
      // here and fails the test too.
      ADD_FAILURE() << "no failure for " << path.toStdString();
    } catch (const RequiredPictureError& error) {
      EXPECT_EQ(error.file(), path);
    }
  }
}

// ---- at twice the density: the @2x file beside the picture ----

// A picture of the zone's size, every pixel its own colour.
QImage zone_sized(const QSize& size, int seed) {
  // The seed shifts red alone: pixel (0, 0) is (0, 0, 0) with seed 0 and (99, 0, 0) with seed 99,
  // so two pictures of one size can be told apart. Blue takes in x / 256 because red repeats every
  // 256 columns.
  QImage drawn(size, QImage::Format_RGBA8888);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      drawn.setPixelColor(x, y, QColor((x + seed) % 256, y % 256, (x / 256 + y) % 256, 255));
  return drawn;
}

TEST_F(DropPicture, AtDensityTwoADoubleSizeFileIsShownAsItIsAtTheZonesSize) {
  const QString path = write(QStringLiteral("zone.png"), png_of(zone_sized(QSize(900, 210), 0)));
  const QImage sharp_file = zone_sized(QSize(1800, 420), 99);
  write(QStringLiteral("zone@2x.png"), png_of(sharp_file));
  const QImage shown = load_stretched_picture(path, QSize(900, 210), 2);
  EXPECT_EQ(shown.devicePixelRatio(), 2.0);
  EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(900, 210));
  ASSERT_EQ(shown.size(), QSize(1800, 420));
  // Converted first, since images of different formats never compare equal, whatever they show.
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGBA8888), sharp_file);
}

// The @2x file of another size is stretched to twice the zone's size by the
// filter its own colour type asks for.
TEST_F(DropPicture, AtDensityTwoTheDoubleSizeFileIsStretchedToTwiceTheZone) {
  const QString path = write(QStringLiteral("zone.png"), png_of(zone_sized(QSize(900, 210), 0)));
  // Both passes write the same @2x name, so the second must show the new bytes and not a picture
  // remembered from the first.
  for (const bool palette : {true, false}) {
    write(QStringLiteral("zone@2x.png"),
          png_of(two_colours(palette ? QImage::Format_Indexed8 : QImage::Format_ARGB32)));
    const QImage shown = load_stretched_picture(path, QSize(900, 210), 2);
    ASSERT_EQ(shown.size(), QSize(1800, 420)) << palette;
    EXPECT_EQ(shown.devicePixelRatio(), 2.0) << palette;
    // The plain zone.png is black at (0, 0), so red here proves that the @2x file was the source.
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0)) << palette;
    EXPECT_EQ(shown.pixelColor(1799, 419), QColor(0, 0, 255)) << palette;
    // Each of the four source columns now covers 450, which makes 899 the last red one.
    const QColor middle = shown.pixelColor(899, 210);
    if (palette) {
      EXPECT_EQ(middle, QColor(255, 0, 0)) << "nearest neighbour blends nothing";
    } else {
      EXPECT_TRUE(middle.red() > 0 && middle.blue() > 0) << "bicubic blends across the edge";
    }
  }
}

// A missing or undecodable @2x file leaves the picture as at density 1.
TEST_F(DropPicture, AtDensityTwoAPoorDoubleSizeFileGivesWayToThePicture) {
  const QString path = write(QStringLiteral("zone.png"), png_of(two_colours(QImage::Format_ARGB32)));
  const QImage single = load_stretched_picture(path, QSize(900, 210));
  ASSERT_EQ(single.size(), QSize(900, 210));
  // The three cases are no file at all, a signature followed by junk, and an empty file. Null has
  // to be told from "", because QByteArray makes an empty array of either.
  for (const char* bytes : {static_cast<const char*>(nullptr), "\x89PNG\r\n\x1a\n garbage", ""}) {
    // Clears what the pass before left behind. On the first pass there is nothing to remove and
    // the false it returns is ignored.
    QFile::remove(dir.filePath(QStringLiteral("zone@2x.png")));
    if (bytes != nullptr) write(QStringLiteral("zone@2x.png"), QByteArray(bytes));
    const QImage shown = load_stretched_picture(path, QSize(900, 210), 2);
    EXPECT_EQ(shown.devicePixelRatio(), 1.0) << (bytes ? bytes : "missing");
    EXPECT_EQ(shown, single) << (bytes ? bytes : "missing");
  }
}

TEST_F(DropPicture, AtDensityOneTheDoubleSizeFilePlaysNoPart) {
  const QImage drawn = zone_sized(QSize(900, 210), 0);
  const QString path = write(QStringLiteral("zone.png"), png_of(drawn));
  // A perfectly good @2x file with another seed, so that using it by mistake would change the
  // pixels and not just the size.
  write(QStringLiteral("zone@2x.png"), png_of(zone_sized(QSize(1800, 420), 99)));
  const QImage shown = load_stretched_picture(path, QSize(900, 210), 1);
  EXPECT_EQ(shown.devicePixelRatio(), 1.0);
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGBA8888), drawn);
}

TEST_F(DropPicture, AtDensityTwoAMissingOrUndecodablePictureStillNamesTheFile) {
  // Both @2x files are good, yet the load must fail: the picture itself is required at every
  // density, and the error carries its path, not the @2x one.
  write(QStringLiteral("missing@2x.png"), png_of(zone_sized(QSize(1800, 420), 99)));
  write(QStringLiteral("broken@2x.png"), png_of(zone_sized(QSize(1800, 420), 99)));
  const QString missing = dir.filePath(QStringLiteral("missing.png"));
  const QString broken = write(QStringLiteral("broken.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n garbage"));
  for (const QString& path : {missing, broken}) {
    try {
      load_stretched_picture(path, QSize(900, 210), 2);
      ADD_FAILURE() << "no failure for " << path.toStdString();
    } catch (const RequiredPictureError& error) {
      EXPECT_EQ(error.file(), path);
    }
  }
}

// The program's own drop zone, drawn at the zone's size, is shown from the
// pixels decoded as it was built; asked for at another size, it is
// stretched from the file's own colours, as any other file is.
TEST_F(DropPicture, TheProgramsOwnZoneComesBuiltInOnlyAtItsSize) {
  const QString path = resource_path(QStringLiteral("qel_vardek_button_drop_zone.png"));
  QImage file(path, "PNG");
  ASSERT_EQ(file.size(), QSize(900, 210));
  const QImage shown = load_stretched_picture(path, QSize(900, 210));
  const BuiltInPicture* picture = built_in_picture(QByteArrayView(testing::read_file(path.toStdU16String())), "png");
  ASSERT_NE(picture, nullptr);
  // Compares addresses, not colours: the image must wrap the built-in pixels without copying them.
  // constBits is needed here, as bits() would detach and make a copy.
  EXPECT_EQ(shown.constBits(), picture->images.front().pixels);
  EXPECT_EQ(shown, file.convertToFormat(QImage::Format_ARGB32_Premultiplied));

  const QImage half = load_stretched_picture(path, QSize(450, 105));
  EXPECT_NE(half.constBits(), picture->images.front().pixels);
  // Stretched from the decoded file's own format. Starting from the premultiplied built-in pixels
  // could round the colours differently.
  EXPECT_EQ(half, stretch_bicubic(file, QSize(450, 105)));
}

}  // namespace
}  // namespace qvg
