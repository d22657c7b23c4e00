// The texts the commands write: JSON strings, the progress line and its
// clock, and what a terminal is given of a name or a device's answer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "json_line.h"
#include "progress_line.h"

namespace qvg::cli {
namespace {

using testing::PrintTo;
using testing::TextCase;

class JsonString : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonString, IsValidUtf8Json) { EXPECT_EQ(json_string(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases,
    JsonString,
    ::testing::Values(TextCase{"plain", "a.mp3", "\"a.mp3\""},
                      TextCase{"quote_backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
                      TextCase{"controls", std::string("a\nb\tc\r\x01\x7f", 8), R"("a\nb\tc\r\u0001\u007f")"},
                      TextCase{"nul", std::string("a\0b", 3), R"("a\u0000b")"},
                      TextCase{"utf8_kept", "Björk – Jóga.flac 日本語", "\"Björk – Jóga.flac 日本語\""},
                      // A name is bytes: those that begin no character become U+FFFD.
                      TextCase{"invalid_byte", "caf\xe9.mp3", R"("caf\ufffd.mp3")"},
                      TextCase{"cut_sequence", "\xe6\x97", R"("\ufffd\ufffd")"},
                      TextCase{"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
                      TextCase{"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}),
    testing::CaseName());

TEST(JsonLine, OneObjectOnOneLine) {
  // Fields come out in the order of the calls. The sent value is 5 * 2^30, too large for 32 bits,
  // and a double is written with three decimals, so 1.5 becomes 1.500.
  const std::string line = JsonLine()
                               .text("event", "progress")
                               .number("sent", std::uint64_t{5368709120})
                               .boolean("ok", false)
                               .null("status")
                               .number("rate", 1.5)
                               .line();
  EXPECT_EQ(line,
            R"({"event":"progress","sent":5368709120,"ok":false,"status":null,"rate":1.500})"
            "\n");
}

class Printable : public ::testing::TestWithParam<TextCase> {};

TEST_P(Printable, NoControlReachesTheTerminal) { EXPECT_EQ(printable(GetParam().in), GetParam().out); }

// Unlike json_string, printable leaves invalid bytes as they are and replaces control characters
// only. U+009B, the bytes c2 9b, is a control beyond ASCII, while U+00A0 lies just past that range
// and stays. Those literals are split because a hex escape would otherwise take the digits after
// it, such as the 31 or the b.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Printable,
    ::testing::Values(TextCase{"plain", "Uploaded: a.mp3", "Uploaded: a.mp3"},
                      TextCase{"escape_sequence", "\x1b[2Jgone", "\uFFFD[2Jgone"},
                      TextCase{"line_break", "{\"status\":\n\"busy\"}", "{\"status\":\uFFFD\"busy\"}"},
                      TextCase{"c1_csi",
                               "a\xc2\x9b"
                               "31mb",
                               "a\uFFFD31mb"},
                      TextCase{"nbsp_kept",
                               "a\xc2\xa0"
                               "b",
                               "a\xc2\xa0"
                               "b"},
                      TextCase{"invalid_kept", "caf\xe9", "caf\xe9"}),
    testing::CaseName());

// One call of progress_line and its result: sent and size are in bytes, elapsed in seconds.
struct LineCase {
  const char* name;
  std::string file;
  std::uint64_t sent;
  std::uint64_t size;
  double elapsed;
  int columns;
  std::string line;
};

class ProgressLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, FitsTheTerminal) {
  const LineCase& c = GetParam();
  const std::string line = progress_line(c.file, c.sent, c.size, c.elapsed, c.columns);
  EXPECT_EQ(line, c.line);
  // The limit counts characters, not bytes, and leaves the last column free. Without the max, zero
  // columns would give -1, which turns into a huge size_t and lets any line pass.
  EXPECT_LE(characters(line), static_cast<std::size_t>(std::max(c.columns - 1, 0)));
}

constexpr std::uint64_t MiB = 1 << 20;

// The rate is the average since the start: 12 MiB in 0.5 s is 24.0 MB/s, and the remaining 88 take
// 3.67 s, shown as 0:04. At 1 MiB/s, 4095 s are left, which is 1:08:15. With 30 columns the line
// may hold 29 characters; the sizes and their gap take 16, leaving 13 for the name with its
// ellipsis. At 10 columns the name stays whole and the sizes are cut.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ProgressLine,
    ::testing::Values(
        LineCase{"start", "a.flac", 0, 100 * MiB, 0.0, 80, "a.flac  0.0 B / 100.0 MB"},
        LineCase{"too_early_for_a_rate", "a.flac", MiB, 100 * MiB, 0.05, 80, "a.flac  1.0 MB / 100.0 MB"},
        LineCase{"rate_and_time_left",
                 "a.flac",
                 12 * MiB,
                 100 * MiB,
                 0.5,
                 80,
                 "a.flac  12.0 MB / 100.0 MB  24.0 MB/s  0:04 left"},
        LineCase{"hours", "a.flac", MiB, 4096 * MiB, 1.0, 80, "a.flac  1.0 MB / 4.0 GB  1.0 MB/s  1:08:15 left"},
        LineCase{"done", "a.flac", 100 * MiB, 100 * MiB, 2.0, 80, "a.flac  100.0 MB / 100.0 MB  50.0 MB/s  0:00 left"},
        // The name gives way first, cut between characters.
        LineCase{"long_name_cut",
                 "Björk – Jóga (live at the Royal Albert Hall).flac",
                 0,
                 MiB,
                 0.0,
                 30,
                 "Björk – Jóga…  0.0 B / 1.0 MB"},
        LineCase{"narrow_terminal", "a.flac", 0, MiB, 0.0, 10, "a.flac  0"},
        LineCase{"control_in_name", "a\nb.flac", 0, 0, 0.0, 80, "a\uFFFDb.flac  0.0 B / 0.0 B"}),
    testing::CaseName());

// Minutes are padded to two digits only behind an hour: 61 s is 1:01, but 3600 s is 1:00:00. A
// negative time counts as zero.
TEST(ClockText, MinutesThenHours) {
  EXPECT_EQ(clock_text(0.0), "0:00");
  EXPECT_EQ(clock_text(0.2), "0:01");  // rounded up: never "0:00" while bytes are left
  EXPECT_EQ(clock_text(59.0), "0:59");
  EXPECT_EQ(clock_text(61.0), "1:01");
  EXPECT_EQ(clock_text(3600.0), "1:00:00");
  EXPECT_EQ(clock_text(-3.0), "0:00");
}

}  // namespace
}  // namespace qvg::cli
