// The pictures and the icon decoded as the program was built: the pixels
// Qt's own readers give for the files beside the program, shown from where
// they lie without a copy, and only for exactly those files.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>

#include "built_in_pictures.h"
#include "resources.h"

namespace qvg {
namespace {

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every image Qt's reader of `format` finds in the file, in the form a
// pixmap paints.
std::vector<QImage> read_by_qt(const QString& path, const char* format) {
  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);
  std::vector<QImage> images;
  for (int i = 0, count = std::max(1, reader.imageCount()); i < count; ++i) {
    if (i > 0 && !reader.jumpToNextImage()) break;
    QImage image = reader.read();
    if (image.isNull()) break;
    // The reader takes "@2x" in a file name for a device pixel ratio.
    image.setDevicePixelRatio(1.0);
    images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return images;
}

const BuiltInPicture& built_in(const char* file_name) {
  const auto pictures = built_in_pictures();
  const auto found = std::find_if(pictures.begin(), pictures.end(), [&](const BuiltInPicture& picture) {
    return qstrcmp(picture.file_name, file_name) == 0;
  });
  EXPECT_NE(found, pictures.end()) << file_name;
  return *found;
}

TEST(BuiltInPictures, HoldEveryPictureAndTheIconWithTheirReadersPixels) {
  const QStringList files =
      QDir(resource_dir()).entryList({QStringLiteral("*.png"), QStringLiteral("*.ico")}, QDir::Files);
  ASSERT_EQ(static_cast<qsizetype>(built_in_pictures().size()), files.size()) << files.join(u' ').toStdString();
  for (const BuiltInPicture& picture : built_in_pictures()) {
    SCOPED_TRACE(picture.file_name);
    const QString path = resource_path(QString::fromLatin1(picture.file_name));
    EXPECT_EQ(
        file_bytes(path),
        QByteArray(reinterpret_cast<const char*>(picture.file.data()), static_cast<qsizetype>(picture.file.size())));
    const std::vector<QImage> wanted = read_by_qt(path, picture.format);
    ASSERT_EQ(picture.images.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(image_of(picture.images[i]), wanted[i]) << "image " << i;
    }
  }
}

// What the window loads at its start comes from the built-in pixels, and
// its pixmaps paint them where they lie: no decoding, no conversion.
TEST(BuiltInPictures, TheFilesAsTheyCameAreShownFromWhereTheirPixelsLie) {
  for (const char* name : {"qel_vardek_button_send_music.png",
                           "qel_vardek_button_drop_zone.png",
                           "qel_vardek_logo_app.png",
                           "qel_vardek_button_chose_file@2x.png"}) {
    SCOPED_TRACE(name);
    const unsigned char* pixels = built_in(name).images.front().pixels;
    const QImage read = read_picture(resource_path(QString::fromLatin1(name)), "png");
    EXPECT_EQ(read.constBits(), pixels);
    EXPECT_EQ(QPixmap::fromImage(read).toImage().constBits(), pixels);
  }
  EXPECT_EQ(load_required_picture(QStringLiteral("qel_vardek_button_find_vardek.png")).toImage().constBits(),
            built_in("qel_vardek_button_find_vardek.png").images.front().pixels);

  const BuiltInPicture& icon_file = built_in("qel-vardek-logo.ico");
  const QIcon icon = load_icon(resource_path(QStringLiteral("qel-vardek-logo.ico")));
  ASSERT_EQ(static_cast<std::size_t>(icon.availableSizes().size()), icon_file.images.size());
  for (const BuiltInImage& image : icon_file.images) {
    const QSize size(image.width, image.height);
    EXPECT_EQ(icon.pixmap(size).toImage().constBits(), image.pixels) << image.width;
  }
}

// A file that is not byte for byte the one the program was built with is
// read as it is, as is a built-in file asked for in another format.
TEST(BuiltInPictures, AnyOtherFileIsDecodedAsItIs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  QImage changed = image_of(built_in("qel_vardek_button_chose_file.png").images.front()).copy();
  changed.setPixel(0, 0, qRgb(255, 0, 0));
  const QString png = dir.filePath(QStringLiteral("qel_vardek_button_chose_file.png"));
  ASSERT_TRUE(changed.save(png, "PNG"));
  const QImage read = read_picture(png, "png");
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32_Premultiplied), changed);

  const QString png_as_ico = dir.filePath(QStringLiteral("same_bytes.ico"));
  write_file(png_as_ico, file_bytes(resource_path(QStringLiteral("qel_vardek_button_chose_file.png"))));
  QString error;
  EXPECT_TRUE(read_picture(png_as_ico, "ico", &error).isNull());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(load_icon(png_as_ico).isNull());

  // The middle pixel of the 16 × 16 image made opaque red (B, G, R, A in
  // rows from the bottom up, after the 40 bytes of its header): still an
  // icon file.
  QByteArray ico = file_bytes(resource_path(QStringLiteral("qel-vardek-logo.ico")));
  const BuiltInPicture& icon_file = built_in("qel-vardek-logo.ico");
  const qsizetype middle = 6 + 16 * static_cast<qsizetype>(icon_file.images.size()) + 40 + (7 * 16 + 8) * 4;
  ico.replace(middle, 4, QByteArrayLiteral("\x00\x00\xff\xff"));
  const QString changed_ico = dir.filePath(QStringLiteral("qel-vardek-logo.ico"));
  write_file(changed_ico, ico);
  const std::vector<QImage> wanted = read_by_qt(changed_ico, "ico");
  ASSERT_EQ(wanted.size(), icon_file.images.size());
  ASSERT_NE(wanted.front(), image_of(icon_file.images.front()));
  const QIcon icon = load_icon(changed_ico);
  EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), wanted.front());
}

}  // namespace
}  // namespace qvg
