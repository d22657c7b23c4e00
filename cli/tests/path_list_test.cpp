// The paths of a --send run: the arguments, then the list, read as far as
// the run has come.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "path_list.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;

using Paths = std::vector<std::string>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A list file holding `bytes`, read from its start.
File list_of(const std::string& bytes) {
  File file(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

Paths all_of(PathList& list) {
  Paths paths;
  while (std::optional<std::string> path = list.next()) paths.push_back(*path);
  return paths;
}

struct ListCase {
  const char* name;
  Paths arguments;
  std::optional<std::string> list;  // none: no --files-from
  bool null_separated;
  Paths paths;
};

class ListOrder : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListOrder, GivesEveryPathOnceInOrder) {
  const ListCase& c = GetParam();
  File file = c.list ? list_of(*c.list) : nullptr;
  PathList list(c.arguments, file.get(), c.null_separated);
  EXPECT_EQ(all_of(list), c.paths);
  EXPECT_EQ(list.read_error(), "");
  EXPECT_EQ(list.next(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ListOrder,
    ::testing::Values(
        ListCase{"arguments_only", {"a", "b"}, std::nullopt, false, {"a", "b"}},
        ListCase{"arguments_then_list", {"a"}, "b\nc\n", false, {"a", "b", "c"}},
        ListCase{"empty_list", {}, "", false, {}},
        ListCase{"blank_lines_skipped", {}, "\n\nb\n\n", false, {"b"}},
        ListCase{"last_line_without_break", {}, "b\nc", false, {"b", "c"}},
        ListCase{"crlf", {}, "b\r\nc\r\n", false, {"b", "c"}},
        ListCase{"spaces_kept", {}, " b c \n", false, {" b c "}},
        // NUL-separated: a line break is part of a name.
        ListCase{"null", {}, std::string("a\nb\0c\0\0", 7), true, {"a\nb", "c"}},
        ListCase{"null_last_without_nul", {}, std::string("a\0b", 3), true, {"a", "b"}},
        // A name is bytes, whatever they are.
        ListCase{"invalid_utf8", {}, "caf\xe9.mp3\n\xff\xfe\n", false, {"caf\xe9.mp3", "\xff\xfe"}},
        // File URLs as the window takes them; one of another
        // host stays as written, and is then no such file.
        ListCase{"file_urls",
                 {},
                 "file:///x/a%20b.mp3\nfile://nas/c.mp3\nrel.mp3\nfile:///x/d.mp3",
                 false,
                 {"/x/a b.mp3", "file://nas/c.mp3", "rel.mp3", "/x/d.mp3"}},
        ListCase{"file_urls_null", {}, std::string("file:///x/%0Aline\0file:///y\0", 28), true, {"/x/\nline", "/y"}}),
    testing::CaseName());

TEST(PathList, EntriesAcrossTheReadBuffer) {
  // Names that straddle the 64 KiB reads, and more of them than fit one.
  std::string bytes;
  Paths expected;
  for (int i = 0; bytes.size() < 300 * 1024; ++i) {
    expected.push_back("/music/" + std::string(static_cast<std::size_t>(i % 251), 'x') + std::to_string(i));
    bytes += expected.back() + '\0';
  }
  File file = list_of(bytes);
  PathList list({}, file.get(), true);
  EXPECT_EQ(all_of(list), expected);
}

TEST(PathList, ReadsOnlyAsFarAsAsked) {
  // A list of 1 MiB: after its first entry only one read's worth of it
  // has been taken from the file, so memory does not grow with the list.
  std::string bytes;
  while (bytes.size() < (1U << 20)) bytes += "/music/track-" + std::to_string(bytes.size()) + ".flac\n";
  File file = list_of(bytes);
  PathList list({}, file.get(), false);
  ASSERT_EQ(list.next(), "/music/track-0.flac");
  EXPECT_LE(std::ftell(file.get()), 64 * 1024);
}

}  // namespace
}  // namespace qvg::cli
