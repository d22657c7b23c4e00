/*
 * Converts through QFile's own name encoding, so both directions follow the rules Qt uses to open
 * files.
 */
#include "file_path.h"

#include <QByteArray>
#include <QFile>

namespace qvg {

std::filesystem::path to_fs_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString to_qstring(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace qvg
