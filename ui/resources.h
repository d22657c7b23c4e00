#pragma once
// Where the program's pictures, icon and font lie, and the font of every
// text in the window.

#include <stdexcept>

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

class QWidget;

namespace qvg {

// The directory that holds the executable, as an absolute path. A package
// that unpacks the program before starting it runs the executable from the
// unpack directory, so this covers that case too.
QString resource_dir();

// Points the resource directory elsewhere, for the rest of the run; for
// tests that take files away from a copy of it.
void set_resource_dir_for_tests(const QString& dir);

// `filename` joined to the resource directory; the file need not exist.
QString resource_path(const QString& filename);

// The pictures' density for `widget`, decided once where it builds its
// pictures: 2 (their `@2x` renderings) when its screen has more than one
// device pixel per logical pixel, else 1. Pictures aren't reloaded when the
// window later moves to another screen.
int picture_density(const QWidget& widget);

// Where the rendering at twice the size of the PNG at `path` lies:
// "dir/name.png" gives "dir/name@2x.png" (another name just gets "@2x").
QString double_density_path(const QString& path);

// The font file's path, fixed once at start-up (by default the resource
// directory's "ChakraPetch-Regular.ttf"). Tests point it elsewhere.
QString chakra_ttf_path();
void set_chakra_ttf_path(const QString& path);

// A new font at `size` points: Chakra Petch when the font file is there and
// usable (bold is synthesised from the regular face), else "Segoe UI", for
// which Qt substitutes an installed family when it is missing.
QFont chakra_font(int size = 11, QFont::Weight weight = QFont::Normal);

// A picture the window cannot be built without is missing or undecodable.
class RequiredPictureError final : public std::runtime_error {
 public:
  explicit RequiredPictureError(const QString& file);
  const QString& file() const { return _file; }

 private:
  QString _file;
};

// Decodes `device` (or the file at `path`) as a picture of `format` with
// Qt's own reader for that format, never guessing the format from the data:
// a guessing reader loads every image plugin installed to ask each whether
// it can read the data. A null image on failure, with the reader's message
// in `error` when given.
QImage read_picture(QIODevice* device, const char* format, QString* error = nullptr);
// A missing file gives a null image and, in `error`, why; nothing is
// printed (the file is opened before Qt's reader, which would warn).
QImage read_picture(const QString& path, const char* format, QString* error = nullptr);

// The window icon: every image of the icon file at `path`. A null icon when
// the file is missing or holds no readable image.
QIcon load_icon(const QString& path);

// Loads a PNG picture of the resource directory with Qt's own decoder; throws
// RequiredPictureError naming the file when that fails, at any density. At
// `density` 2 it then takes the file's `@2x` rendering instead, shown at the
// picture's size (device pixel ratio 2), when that decodes at exactly twice
// the picture's size; otherwise, silently, the picture itself. At 1 the
// `@2x` file isn't touched.
QPixmap load_required_picture(const QString& filename, int density = 1);

}  // namespace qvg
