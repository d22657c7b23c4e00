// Paths between Qt's text and the file system: a file's own name in any
// script, whatever form the dialog, a drop or a person gave its path in, and
// the path back unchanged. Backslashes and drive letters are separators and
// roots on Windows and plain characters of a name on Linux.
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "case_name.h"
#include "file_path.h"
#include "utf8_path.h"

namespace qvg {
namespace {

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

struct BaseNameCase {
  const char* name;
  QString path;
  std::string on_linux;
  std::string on_windows;
};

using testing::PrintTo;

class FilePath : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(FilePath, GivesTheFilesOwnNameAndTheSamePathBack) {
  const BaseNameCase& c = GetParam();
  const std::filesystem::path path = to_fs_path(c.path);
  EXPECT_EQ(to_utf8(path.filename()), ON_WINDOWS ? c.on_windows : c.on_linux);
  EXPECT_EQ(to_qstring(path), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Forms,
    FilePath,
    ::testing::Values(
        BaseNameCase{"slashes",
                     QStringLiteral("/home/ann/Music/Björk – Jóga.flac"),
                     "Björk – Jóga.flac",
                     "Björk – Jóga.flac"},
        BaseNameCase{"drive_letter",
                     QStringLiteral("C:\\Users\\Ann\\Music\\日本語.mp3"),
                     "C:\\Users\\Ann\\Music\\日本語.mp3",
                     "日本語.mp3"},
        BaseNameCase{"drive_letter_with_slashes", QStringLiteral("C:/Users/Ann/Music/a b.wav"), "a b.wav", "a b.wav"},
        BaseNameCase{"unc_share",
                     QStringLiteral("\\\\nas\\music\\Für Élise.wav"),
                     "\\\\nas\\music\\Für Élise.wav",
                     "Für Élise.wav"},
        BaseNameCase{"drive_relative", QStringLiteral("D:track.ogg"), "D:track.ogg", "track.ogg"},
        BaseNameCase{"mixed_separators", QStringLiteral("C:\\Music/Live\\x.mp3"), "Live\\x.mp3", "x.mp3"}),
    testing::CaseName());

}  // namespace
}  // namespace qvg
