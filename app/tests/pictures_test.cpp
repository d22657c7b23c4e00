// Every picture control of the window against its file, on a screen of
// QVG_TEST_SCALE device pixels per logical pixel; this file is built for 1
// and for 2 (QT_SCALE_FACTOR=2). At 2 each shows its @2x rendering pixel
// for pixel, at the places and sizes it has at 1; at 1, the 1× file as it
// is; and where the @2x files are missing or broken, the 1× files.

#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "discovery_nowhere.h"
#include "image_label.h"
#include "qt_message_log.h"
#include "resources.h"

namespace qvg {
namespace {

constexpr int SCALE = QVG_TEST_SCALE;

const QColor BLACK(0x00, 0x00, 0x00);
const QColor TAB_BAR(0x16, 0x16, 0x16);
const QColor CONTENT(0x20, 0x20, 0x20);

struct PictureControl {
  const char* name;
  const char* file;
  QRect geometry;  // in its parent, in logical pixels, at either scale
  QColor background;
};

const PictureControl CONTROLS[] = {
    {"logo", "qel_vardek_logo_app.png", {40, 2, 40, 40}, BLACK},
    {"btn_tab_send", "qel_vardek_button_send_music.png", {0, 0, 150, 38}, TAB_BAR},
    {"btn_tab_update", "qel_vardek_button_update_vardek.png", {150, 0, 150, 38}, TAB_BAR},
    {"btn_pick", "qel_vardek_button_chose_file.png", {40, 58, 115, 35}, CONTENT},
    {"btn_find", "qel_vardek_button_find_vardek.png", {165, 58, 115, 35}, CONTENT},
    {"drop", "qel_vardek_button_drop_zone.png", {0, 0, 900, 210}, CONTENT},
    {"btn_update", "qel_vardek_button_update_vardek_02.png", {40, 58, 115, 35}, CONTENT},
    {"btn_restart", "qel_vardek_button_restart_vardek.png", {165, 58, 115, 35}, CONTENT},
};

// One pixel of the file per pixel drawn: Qt's reader marks a file named
// "@2x" as of device pixel ratio 2, which here would halve it.
QImage file_pixels(const QString& path) {
  QImage image(path, "PNG");
  EXPECT_FALSE(image.isNull()) << path.toStdString();
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The file's pixels one for one over the background, at `opacity`: what a
// control of `device_size` pixels must show.
QImage composed(const QString& path, const QSize& device_size, const QColor& background, double opacity) {
  QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  painter.setOpacity(opacity);
  painter.drawImage(0, 0, file_pixels(path));
  painter.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

// Empty when the two agree pixel for pixel; else where and how they first
// differ, and in how many pixels.
std::string difference(const QImage& shown, const QImage& wanted) {
  if (shown.size() != wanted.size()) return "sizes differ";
  std::string first;
  int count = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixel(x, y) == wanted.pixel(x, y)) continue;
      if (count++ == 0)
        first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                QColor(shown.pixel(x, y)).name().toStdString() + " instead of " +
                QColor(wanted.pixel(x, y)).name().toStdString();
    }
  return count == 0 ? std::string() : first + " (" + std::to_string(count) + " pixels differ)";
}

class WindowPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qApp->devicePixelRatio(), static_cast<double>(SCALE)) << "QT_SCALE_FACTOR is not in effect";
    // Fixed where main fixes it, before any test moves the directory.
    chakra_ttf_path();
    _saved_dir = resource_dir();
  }
  void TearDown() override {
    if (_app) _app->close();
    _app.reset();
    set_resource_dir_for_tests(_saved_dir);
  }

  void build() {
    _dispatcher = GuiDispatcher::create();
    _app = std::make_unique<App>(_dispatcher, testing::discovery_nowhere());
    _app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_app.get()));
  }

  ImageLabel* control(const PictureControl& c) const {
    auto* label = _app->findChild<ImageLabel*>(QString::fromLatin1(c.name));
    EXPECT_NE(label, nullptr) << c.name;
    return label;
  }

  std::shared_ptr<GuiDispatcher> _dispatcher;
  std::unique_ptr<App> _app;

 private:
  QString _saved_dir;
};

TEST_F(WindowPictures, EachShowsItsRenderingForTheScreenPixelForPixelInItsPlace) {
  build();
  bool saw_dimmed = false;
  for (const PictureControl& c : CONTROLS) {
    ImageLabel* label = control(c);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), c.geometry) << c.name;
    EXPECT_EQ(label->picture().deviceIndependentSize(), QSizeF(c.geometry.size())) << c.name;
    EXPECT_EQ(label->picture().devicePixelRatio(), static_cast<double>(SCALE)) << c.name;

    const QPixmap grabbed = label->grab();
    const bool dimmed = !label->look_enabled();
    saw_dimmed = saw_dimmed || dimmed;
    const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), c.geometry.size() * SCALE) << c.name;
    const QString single = resource_path(QString::fromLatin1(c.file));
    const QString file = SCALE == 2 ? double_density_path(single) : single;
    EXPECT_EQ(difference(shown, composed(file, shown.size(), c.background, dimmed ? 0.4 : 1.0)), "") << c.name;
    if (SCALE == 2) {
      const QImage upscaled = composed(single, c.geometry.size(), c.background, dimmed ? 0.4 : 1.0)
                                  .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_NE(difference(shown, upscaled), "") << c.name << " shows its 1× picture enlarged";
    }
  }
  EXPECT_TRUE(saw_dimmed) << "the restart control starts dimmed";
}

enum class Spoilt {
  removed,
  undecodable,
};

void PrintTo(Spoilt spoilt, std::ostream* out) { *out << (spoilt == Spoilt::removed ? "removed" : "undecodable"); }

class WindowPicturesWithoutDoubleSize : public WindowPictures, public ::testing::WithParamInterface<Spoilt> {};

// A copy of the resource directory whose @2x files are gone or broken: the
// 1× pictures, at the same places, and not a word about it.
TEST_P(WindowPicturesWithoutDoubleSize, EachShowsThe1xFileInItsPlaceSilently) {
  QTemporaryDir copy;
  ASSERT_TRUE(copy.isValid());
  const QDir bin(resource_dir());
  for (const QString& file :
       bin.entryList({QStringLiteral("*.png"), QStringLiteral("*.ico"), QStringLiteral("*.ttf")}, QDir::Files)) {
    const QString target = QDir(copy.path()).filePath(file);
    if (!file.endsWith(QLatin1String("@2x.png"))) {
      ASSERT_TRUE(QFile::copy(bin.filePath(file), target));
    } else if (GetParam() == Spoilt::undecodable) {
      QFile spoilt(target);
      ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly));
      spoilt.write("\x89PNG but not really");
    }
  }
  set_resource_dir_for_tests(copy.path());
  {
    testing::QtMessageLog log;
    build();
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
  }
  for (const PictureControl& c : CONTROLS) {
    ImageLabel* label = control(c);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), c.geometry) << c.name;
    EXPECT_EQ(label->picture().devicePixelRatio(), 1.0) << c.name;
    EXPECT_EQ(label->picture().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              file_pixels(resource_path(QString::fromLatin1(c.file))))
        << c.name;
    EXPECT_EQ(label->grab().size(), c.geometry.size() * SCALE) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(DoubleSizeFiles,
                         WindowPicturesWithoutDoubleSize,
                         ::testing::Values(Spoilt::removed, Spoilt::undecodable));

// The shipped logo is never larger than its box; one that is, put where the
// window looks for it, is reduced by the rounded whole factor as it loads:
// every f-th pixel of every f-th row, nothing smoothed.
TEST_F(WindowPictures, ALogoTallerThanItsBoxIsReducedByTheWholeFactorAsTheWindowLoadsIt) {
  QTemporaryDir copy;
  ASSERT_TRUE(copy.isValid());
  const QDir bin(resource_dir());
  for (const QString& file :
       bin.entryList({QStringLiteral("*.png"), QStringLiteral("*.ico"), QStringLiteral("*.ttf")}, QDir::Files))
    ASSERT_TRUE(QFile::copy(bin.filePath(file), QDir(copy.path()).filePath(file)));
  // 100 rows for the 40-pixel box (and 200 for the 80 device pixels of the
  // @2x box): 2.5, which rounds to the even 2.
  const auto patterned = [](int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x, y, 7));
    return image;
  };
  const QImage logo = patterned(103, 100);
  const QImage sharp = patterned(206, 200);
  const QString logo_path = QDir(copy.path()).filePath(QStringLiteral("qel_vardek_logo_app.png"));
  ASSERT_TRUE(QFile::remove(logo_path) && logo.save(logo_path, "PNG"));
  const QString sharp_path = double_density_path(logo_path);
  ASSERT_TRUE(QFile::remove(sharp_path) && sharp.save(sharp_path, "PNG"));
  set_resource_dir_for_tests(copy.path());
  build();

  auto* label = _app->findChild<ImageLabel*>(QStringLiteral("logo"));
  ASSERT_NE(label, nullptr);
  const QImage& source = SCALE == 2 ? sharp : logo;
  const QImage shown = label->picture().toImage();
  EXPECT_EQ(shown.devicePixelRatio(), static_cast<double>(SCALE));
  ASSERT_EQ(shown.size(), QSize((source.width() + 1) / 2, source.height() / 2));
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      ASSERT_EQ(QColor(shown.pixel(x, y)), QColor(source.pixel(2 * x, 2 * y))) << x << "," << y;
  EXPECT_EQ(label->grab().size(), QSize(40, 40) * SCALE) << "cut to its box";
}

}  // namespace
}  // namespace qvg
