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
#include "console.h"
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

// The paths, each refused entry as "refused: START (WHY)".
Paths all_of(PathList& list) {
  Paths paths;
  while (std::optional<PathEntry> entry = list.next()) {
    paths.push_back(entry->refused.empty() ? entry->path : "refused: " + entry->path + " (" + entry->refused + ")");
  }
  return paths;
}

// A path of the longest length the system takes (on Windows in characters
// of three bytes, each one UTF-16 unit), and one byte more.
std::string longest_path() {
  std::string path(longest_entry_bytes(), 'x');
  if (!longer_than_any_path(path)) return path;
  path.clear();
  while (path.size() < longest_entry_bytes()) path += "\xe4\xb8\xad";
  return path;
}
const std::string LONGEST = longest_path();
const std::string TOO_LONG = LONGEST + "x";
const std::string TOO_LONG_SHOWN = LONGEST.substr(0, PathList::SHOWN_BYTES) + "…";
const std::string TOO_LONG_REFUSED = "refused: " + TOO_LONG_SHOWN + " (longer than a path can be (" +
                                     longest_path_words() + "))";
const std::string NUL_REFUSED = " (holds a NUL byte: NUL-ended paths need --null)";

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
  EXPECT_FALSE(list.next());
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
        // The carriage return's rule is the lines'; with --null it is a
        // name's last byte.
        ListCase{"null_keeps_cr", {}, std::string("a\r\0b\r\n\0", 6), true, {"a\r", "b\r\n"}},
        // The output of find -print0 without --null: no file opened
        // up to the first NUL.
        ListCase{"nul_in_a_line",
                 {},
                 std::string("/d/r0\0/d/r1\0\nc\n/d/r2\0", 21),
                 false,
                 {"refused: " + std::string("/d/r0\0/d/r1\0", 12) + NUL_REFUSED,
                  "c",
                  "refused: " + std::string("/d/r2\0", 6) + NUL_REFUSED}},
        ListCase{"longest_line", {}, LONGEST + "\nc", false, {LONGEST, "c"}},
        ListCase{"longest_line_crlf", {}, LONGEST + "\r\nc", false, {LONGEST, "c"}},
        ListCase{"longest_null", {}, LONGEST + '\0' + "c", true, {LONGEST, "c"}},
        ListCase{"too_long_line", {}, TOO_LONG + "\nc\n", false, {TOO_LONG_REFUSED, "c"}},
        ListCase{"too_long_null", {}, TOO_LONG + '\0' + "c", true, {TOO_LONG_REFUSED, "c"}},
        ListCase{"too_long_at_the_end", {}, "c\n" + TOO_LONG, false, {"c", TOO_LONG_REFUSED}},
        // File URLs as the window takes them; one of another
        // host stays as written, and is then no such file.
        ListCase{"file_urls",
                 {},
                 "file:///x/a%20b.mp3\nfile://nas/c.mp3\nrel.mp3\nfile:///x/d.mp3",
                 false,
                 {"/x/a b.mp3", "file://nas/c.mp3", "rel.mp3", "/x/d.mp3"}},
        ListCase{"file_urls_null", {}, std::string("file:///x/%0Aline\0file:///y\0", 28), true, {"/x/\nline", "/y"}},
        // Far longer than one read: refused whole, and the list
        // goes on after it.
        ListCase{"megabyte_line",
                 {},
                 std::string(1U << 20, 'x') + "\nc\n",
                 false,
                 {"refused: " + std::string(PathList::SHOWN_BYTES, 'x') + "… (longer than a path can be (" +
                      longest_path_words() + "))",
                  "c"}}),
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

struct BoundaryCase {
  const char* name;
  bool null_separated;
  std::string path;
  std::string taken;  // what the list gives for it
};

class AcrossReads : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(AcrossReads, EntryWhoseEndComesInTheNextRead) {
  // Entries before it put the path's last byte at the end of one read, its
  // separator at the start of the next.
  const BoundaryCase& c = GetParam();
  const char separator = c.null_separated ? '\0' : '\n';
  std::size_t fill = (PathList::READ_SIZE - c.path.size() % PathList::READ_SIZE) % PathList::READ_SIZE;
  if (fill < 2) fill += PathList::READ_SIZE;
  std::string bytes;
  Paths expected;
  while (fill - bytes.size() > 2000) {
    expected.push_back(std::string(999, 'f'));
    bytes += expected.back() + separator;
  }
  expected.push_back(std::string(fill - bytes.size() - 1, 'g'));
  bytes += expected.back() + separator;
  ASSERT_EQ((bytes.size() + c.path.size()) % PathList::READ_SIZE, 0U);
  bytes += c.path + separator + "after" + separator;
  expected.push_back(c.taken);
  expected.push_back("after");
  File file = list_of(bytes);
  PathList list({}, file.get(), c.null_separated);
  EXPECT_EQ(all_of(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         AcrossReads,
                         ::testing::Values(BoundaryCase{"longest_null", true, LONGEST, LONGEST},
                                           BoundaryCase{"longest_line", false, LONGEST, LONGEST},
                                           BoundaryCase{"too_long_null", true, TOO_LONG, TOO_LONG_REFUSED},
                                           BoundaryCase{"too_long_line", false, TOO_LONG, TOO_LONG_REFUSED}),
                         testing::CaseName());

TEST(PathList, RefusesAnEntryWithoutAnEndBeforeItsEnd) {
  // Refused as soon as it is longer than any path, with at most one read
  // past that: a list of /dev/zero's bytes gets its line at once.
  File file = list_of(std::string(4U << 20, 'x') + "\nc\n");
  PathList list({}, file.get(), false);
  const std::optional<PathEntry> refused = list.next();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->refused, "longer than a path can be (" + longest_path_words() + ")");
  EXPECT_LE(std::ftell(file.get()), static_cast<long>(longest_entry_bytes() + 1 + PathList::READ_SIZE));
  const std::optional<PathEntry> after = list.next();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->path, "c");
  EXPECT_FALSE(list.next());
}

TEST(PathList, ReadsOnlyAsFarAsAsked) {
  // A list of 1 MiB: after its first entry only one read's worth of it
  // has been taken from the file, so memory does not grow with the list.
  std::string bytes;
  while (bytes.size() < (1U << 20)) bytes += "/music/track-" + std::to_string(bytes.size()) + ".flac\n";
  File file = list_of(bytes);
  PathList list({}, file.get(), false);
  const std::optional<PathEntry> first = list.next();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->path, "/music/track-0.flac");
  EXPECT_LE(std::ftell(file.get()), static_cast<long>(PathList::READ_SIZE));
}

}  // namespace
}  // namespace qvg::cli
