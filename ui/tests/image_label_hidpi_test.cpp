// The picture control on a screen of two device pixels per logical pixel
// (run with QT_SCALE_FACTOR=2): a picture at device pixel ratio 2 keeps
// every one of its pixels on screen, at its logical place and size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "image_label.h"
#include "resources.h"

namespace qvg {
namespace {

const QColor BACKGROUND(0x20, 0x20, 0x20);

// 120 × 20 pixels shown as 60 × 10: grey columns that change every device
// pixel, which no picture drawn at half the size could give, and a green
// column one device pixel wide at x = 21.
QPixmap double_density_picture() {
  QImage image(120, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) image.setPixel(x, y, x % 2 == 0 ? qRgb(250, 250, 250) : qRgb(120, 120, 120 + y));
  for (int y = 0; y < 20; ++y) image.setPixel(21, y, qRgb(0, 255, 0));
  image.setDevicePixelRatio(2.0);
  return QPixmap::fromImage(image);
}

// What the control must show: its background and, over it, the picture's
// pixels from `origin` on (in device pixels) at `opacity`.
QImage expected(const QSize& device_size, const QPixmap& picture, const QPoint& origin, double opacity) {
  QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
  image.fill(BACKGROUND);
  QImage pixels = picture.toImage();
  pixels.setDevicePixelRatio(1.0);
  QPainter painter(&image);
  painter.setOpacity(opacity);
  painter.drawImage(origin, pixels);
  painter.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(ImageLabelAtTwiceTheDensity, TheScreenHasTwoDevicePixelsPerPixel) {
  ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 is not in effect";
  QWidget widget;
  EXPECT_EQ(picture_density(widget), 2);
}

TEST(ImageLabelAtTwiceTheDensity, ShowsEveryPixelCentredAndCutAndDimsThemAll) {
  ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
  QWidget parent;
  const QPixmap picture = double_density_picture();
  // Centred in a 40 × 20 box as at 1×: from 10 logical pixels left of it
  // and 5 below its top, that is 20 and 10 device pixels.
  ImageLabel label(&parent, QStringLiteral("btn"), picture, BACKGROUND, QRect(3, 4, 40, 20));
  EXPECT_EQ(label.geometry(), QRect(3, 4, 40, 20));

  const QPixmap grabbed = label.grab();
  EXPECT_EQ(grabbed.devicePixelRatio(), 2.0);
  const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(80, 40));
  EXPECT_EQ(shown, expected(QSize(80, 40), picture, QPoint(-20, 10), 1.0));
  EXPECT_EQ(QColor(shown.pixel(1, 10)), QColor(0, 255, 0)) << "the picture's column 21, one device pixel wide";
  EXPECT_EQ(QColor(shown.pixel(2, 10)), QColor(250, 250, 250));
  EXPECT_EQ(QColor(shown.pixel(3, 10)), QColor(120, 120, 120));
  EXPECT_EQ(QColor(shown.pixel(40, 9)), BACKGROUND) << "above the picture";

  label.set_look_enabled(false);
  const QImage dimmed = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(dimmed.size(), QSize(80, 40));
  EXPECT_EQ(dimmed, expected(QSize(80, 40), picture, QPoint(-20, 10), 0.4));
  EXPECT_LT(qGray(dimmed.pixel(2, 10)), qGray(shown.pixel(2, 10)) - 60);
  EXPECT_NE(dimmed.pixel(2, 10), dimmed.pixel(3, 10)) << "dimmed, each device pixel keeps its own colour";
  EXPECT_EQ(QColor(dimmed.pixel(40, 9)), BACKGROUND) << "only the picture dims";
}

}  // namespace
}  // namespace qvg
