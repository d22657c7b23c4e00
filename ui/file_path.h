#pragma once
// File paths between Qt's text and the file system, without passing through
// the local 8-bit encoding: UTF-8 bytes on Linux (file_path_unix.cpp), the
// UTF-16 path as it is on Windows (file_path_win.cpp), so a name like
// "日本語.mp3" names the same file all the way from the dialog or the drop to
// the read.

#include <filesystem>

#include <QString>

namespace qvg {

std::filesystem::path to_fs_path(const QString& path);
QString to_qstring(const std::filesystem::path& path);

}  // namespace qvg
