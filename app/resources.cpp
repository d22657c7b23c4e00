/*
 * Finds the program's pictures and font beside its executable and loads them. A missing picture
 * throws, while an unusable font falls back to another family. The folder, the font path and the
 * registered families are kept in function statics, filled on first use.
 */
#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

namespace qvg {

namespace {

const QString FONT_FILE = QStringLiteral("ChakraPetch-Regular.ttf");
const QString FALLBACK_FAMILY = QStringLiteral("Segoe UI");

QString& ttf_path_storage() {
  static QString path = resource_path(FONT_FILE);
  return path;
}

// The family a font file registers, or an empty text when it can't be
// used. Registered once per path, for this process only.
QString family_of(const QString& path) {
  // Failures are kept too, as an empty family, so a bad file isn't tried again at that path.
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

QString resource_dir() {
  // Worked out once, at the first call, which must come after the application object exists
  // because Qt takes the folder from it.
  static const QString dir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
  return dir;
}

QString resource_path(const QString& filename) {
  return resource_dir() + QDir::separator() + filename;
}

QString chakra_ttf_path() { return ttf_path_storage(); }

// Affects only fonts made afterwards; those already made keep their family.
void set_chakra_ttf_path(const QString& path) { ttf_path_storage() = path; }

RequiredPictureError::RequiredPictureError(const QString& file)
    : std::runtime_error("cannot load the picture " + file.toStdString()), _file(file) {}

QPixmap load_required_picture(const QString& filename) {
  const QString path = resource_path(filename);
  QPixmap picture;
  if (!picture.load(path)) throw RequiredPictureError(path);
  return picture;
}

QFont chakra_font(int size, QFont::Weight weight) {
  const QString path = chakra_ttf_path();
  QString family;
  // The path is read at each call, and a missing file is not remembered as a failure.
  if (QFileInfo(path).isFile()) family = family_of(path);
  if (family.isEmpty()) family = FALLBACK_FAMILY;
  QFont font(family, size, weight);
  return font;
}

}  // namespace qvg
