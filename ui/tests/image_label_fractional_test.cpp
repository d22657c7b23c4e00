// The picture control at 150 % (run with QT_SCALE_FACTOR=1.5): the @2x
// picture is taken there too, and reduced smoothly rather than by dropping
// pixels.
#include <gtest/gtest.h>

#include <set>

#include <QApplication>

#include "image_label.h"
#include "resources.h"

namespace qvg {
namespace {

TEST(ImageLabelAtOneAndAHalfTimesTheDensity, TakesTheDoubleSizePictureAndReducesItSmoothly) {
  ASSERT_EQ(qApp->devicePixelRatio(), 1.5) << "QT_SCALE_FACTOR=1.5 is not in effect";
  QWidget parent;
  EXPECT_EQ(picture_density(parent), 2);

  // Black and white columns one device pixel wide at 2×: reduced to 1.5×,
  // nearest neighbour gives only black and white, a smooth reduction greys.
  QImage stripes(120, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) stripes.setPixel(x, y, x % 2 == 0 ? qRgb(0, 0, 0) : qRgb(250, 250, 250));
  stripes.setDevicePixelRatio(2.0);
  ImageLabel label(&parent, QStringLiteral("btn"), QPixmap::fromImage(stripes), Qt::black, QRect(0, 0, 60, 10));
  const QImage shown = label.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(90, 15));
  std::set<int> greys;
  for (int x = 0; x < 90; ++x) greys.insert(qGray(shown.pixel(x, 7)));
  EXPECT_GT(greys.size(), 2u) << "only black and white: pixels were dropped, not blended";
}

}  // namespace
}  // namespace qvg
