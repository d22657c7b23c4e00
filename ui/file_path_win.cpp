/*
 * Both sides hold UTF-16 here, so no code page can lose characters.
 */
#include "file_path.h"

namespace qvg {

std::filesystem::path to_fs_path(const QString& path) { return path.toStdWString(); }

QString to_qstring(const std::filesystem::path& path) { return QString::fromStdWString(path.native()); }

}  // namespace qvg
