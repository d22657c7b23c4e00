#include "resources.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QWidget>

#include "built_in_pictures.h"

namespace qvg {

namespace {

const QString FONT_FILE = QStringLiteral("ChakraPetch-Regular.ttf");
const QString FALLBACK_FAMILY = QStringLiteral("Segoe UI");

QString& resource_dir_storage() {
  static QString dir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
  return dir;
}

QString& ttf_path_storage() {
  static QString path = resource_path(FONT_FILE);
  return path;
}

// The family a font file registers, or an empty text when it can't be
// used. Registered once per path, for this process only.
QString family_of(const QString& path) {
  static QHash<QString, QString> registered;
  if (auto it = registered.constFind(path); it != registered.constEnd()) return *it;
  QString family;
  const int id = QFontDatabase::addApplicationFont(path);
  if (id >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) family = families.first();
  }
  registered.insert(path, family);
  return family;
}

}  // namespace

QString resource_dir() { return resource_dir_storage(); }

void set_resource_dir_for_tests(const QString& dir) { resource_dir_storage() = QDir(dir).absolutePath(); }

QString resource_path(const QString& filename) {
  // The whole path in the system's own form ("C:\\Program Files\\…" on
  // Windows), as the start-up error shows it; Qt takes either form.
  return QDir::toNativeSeparators(resource_dir() + u'/' + filename);
}

int picture_density(const QWidget& widget) { return widget.devicePixelRatioF() > 1.0 ? 2 : 1; }

QString double_density_path(const QString& path) {
  const QString suffix = QStringLiteral(".png");
  if (!path.endsWith(suffix)) return path + QStringLiteral("@2x");
  return path.chopped(suffix.size()) + QStringLiteral("@2x") + suffix;
}

QString chakra_ttf_path() { return ttf_path_storage(); }

void set_chakra_ttf_path(const QString& path) { ttf_path_storage() = path; }

RequiredPictureError::RequiredPictureError(const QString& file)
    : std::runtime_error("cannot load the picture " + file.toStdString()), _file(file) {}

namespace {

QImage read_with(QImageReader& reader, QString* error) {
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull() && error != nullptr) *error = reader.errorString();
  return image;
}

}  // namespace

QImage read_picture(QIODevice* device, const char* format, QString* error) {
  QImageReader reader(device, format);
  return read_with(reader, error);
}

namespace {

// The built-in picture of `format` that `file` holds, or null. Only a file
// of a built-in one's size is read whole to compare it; then the file is
// back at its start for a reader.
const BuiltInPicture* built_in_picture_in(QFile& file, const char* format) {
  if (!is_built_in_file_size(file.size(), format)) return nullptr;
  const BuiltInPicture* picture = built_in_picture(file.readAll(), format);
  file.seek(0);
  return picture;
}

}  // namespace

QImage read_picture(const QString& path, const char* format, QString* error) {
  // Opened here, not by the reader, which would warn on its own about a
  // file that isn't there before the caller could say so in its words.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error != nullptr) *error = file.errorString();
    return {};
  }
  if (const BuiltInPicture* picture = built_in_picture_in(file, format);
      picture != nullptr && picture->images.size() == 1) {
    return image_of(picture->images.front());
  }
  return read_picture(&file, format, error);
}


QIcon load_icon(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};  // optional: no icon, no message
  QIcon icon;
  // The icon the program came with needs no reader, and so not Qt's ICO
  // plugin either, which the start would otherwise look for and load.
  if (const BuiltInPicture* picture = built_in_picture_in(file, "ico")) {
    for (const BuiltInImage& image : picture->images) icon.addPixmap(QPixmap::fromImage(image_of(image)));
    return icon;
  }
  QImageReader reader(&file, "ico");
  reader.setAutoDetectImageFormat(false);
  // One image per size the file holds; a damaged entry ends the list.
  for (int i = 0, count = std::max(1, reader.imageCount()); i < count; ++i) {
    if (i > 0 && !reader.jumpToNextImage()) break;
    const QImage image = reader.read();
    if (image.isNull()) break;
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QPixmap load_required_picture(const QString& filename, int density) {
  const QString path = resource_path(filename);
  // The 1× file first on every screen: the window can't be built without
  // it whatever the density, and it is what a poor @2x file gives way to.
  QImage image = read_picture(path, "png");
  if (image.isNull()) throw RequiredPictureError(path);
  if (density == 2) {
    QImage sharp = read_picture(double_density_path(path), "png");
    // Any other size would show the picture at another size than at 1×.
    if (!sharp.isNull() && sharp.size() == image.size() * 2) {
      sharp.setDevicePixelRatio(2.0);
      return QPixmap::fromImage(std::move(sharp));
    }
  }
  return QPixmap::fromImage(std::move(image));
}

QFont chakra_font(int size, QFont::Weight weight) {
  const QString path = chakra_ttf_path();
  QString family;
  if (QFileInfo(path).isFile()) family = family_of(path);
  if (family.isEmpty()) family = FALLBACK_FAMILY;
  QFont font(family, size, weight);
  return font;
}

}  // namespace qvg
