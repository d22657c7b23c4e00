// Texts of any length shown at a bounded cost: what of a text is kept for a
// room of lines and columns, the list that keeps its last entries, and the
// label that keeps what a screen shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

#include "case_name.h"
#include "resources.h"
#include "screenful.h"
#include "text_label.h"

namespace qvg {
namespace {

struct FitCase {
  const char* name;
  QString text;
  TextRoom room;
  QString kept;
};

using testing::PrintTo;

class FitToRoom : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToRoom, KeepsTheFirstLinesEachCutToTheColumns) {
  EXPECT_EQ(fit_to_room(GetParam().text, GetParam().room), GetParam().kept);
  EXPECT_EQ(fits_whole(GetParam().text, GetParam().room), GetParam().kept == GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Screenful,
    FitToRoom,
    ::testing::Values(
        FitCase{"a_text_that_fits_is_kept_whole",
                QStringLiteral("one\ntwo\nthree"),
                {3, 5},
                QStringLiteral("one\ntwo\nthree")},
        FitCase{"the_empty_text", QString(), {3, 5}, QString()},
        FitCase{"lines_beyond_the_room_go", QStringLiteral("1\n2\n3\n4"), {2, 5}, QStringLiteral("1\n2")},
        FitCase{"a_long_line_is_cut", QStringLiteral("abcdefgh\nij"), {2, 3}, QStringLiteral("abc\nij")},
        FitCase{"every_line_is_cut", QStringLiteral("abcd\nefgh\nijkl"), {5, 2}, QStringLiteral("ab\nef\nij")},
        FitCase{"a_break_at_the_end_is_a_line_of_its_own", QStringLiteral("a\n"), {2, 5}, QStringLiteral("a\n")},
        FitCase{"a_break_at_the_end_beyond_the_room", QStringLiteral("a\n"), {1, 5}, QStringLiteral("a")},
        FitCase{"empty_lines_count", QStringLiteral("\n\n\nx"), {3, 5}, QStringLiteral("\n\n")},
        FitCase{"the_unicode_line_and_paragraph_separators_break",
                QStringLiteral("a\u2028b\u2029c\nd"),
                {3, 5},
                QStringLiteral("a\u2028b\u2029c")},
        FitCase{"a_carriage_return_breaks_nothing", QStringLiteral("ab\rcd"), {1, 3}, QStringLiteral("ab\r")},
        // U+1F3B5 is two UTF-16 units: cut between them it would be half a
        // character.
        FitCase{"a_pair_of_surrogates_goes_whole_or_not_at_all",
                QStringLiteral("ab\U0001F3B5c"),
                {1, 3},
                QStringLiteral("ab")},
        FitCase{"a_pair_of_surrogates_that_fits",
                QStringLiteral("ab\U0001F3B5c"),
                {1, 4},
                QStringLiteral("ab\U0001F3B5")},
        FitCase{"no_room", QStringLiteral("abc"), {0, 0}, QString()}),
    testing::CaseName());

TEST(Screenful, NumbersAreGroupedByThreeWithCommas) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {19950, "19,950"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(grouped_number(n), QString::fromLatin1(text)) << n;
}

QString left_out_line(std::size_t n) { return QStringLiteral("\u2026 and %1 earlier").arg(n); }

TEST(RecentEntries, ShowsEveryEntryWhileTheyFit) {
  RecentEntries entries(left_out_line);
  EXPECT_EQ(entries.text(), QString());
  for (const char* entry : {"a", "b", "c"}) entries.add(QString::fromLatin1(entry), {3, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("a\nb\nc"));
  EXPECT_EQ(entries.count(), 3u);
}

TEST(RecentEntries, KeepsTheLastEntriesAfterALineThatCountsTheOthers) {
  RecentEntries entries(left_out_line);
  for (int i = 1; i <= 20000; ++i) entries.add(QString::number(i), {4, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("\u2026 and 19997 earlier\n19998\n19999\n20000"));
  EXPECT_EQ(entries.count(), 20000u);
  entries.clear();
  EXPECT_EQ(entries.text(), QString());
  entries.add(QStringLiteral("new"), {4, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("new"));
}

TEST(RecentEntries, AnEntryOfManyLinesTakesItsShareOfTheRoom) {
  RecentEntries entries(left_out_line);
  entries.add(QStringLiteral("first"), {4, 10});
  entries.add(QStringLiteral("two\nlines"), {4, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("first\ntwo\nlines"));
  // Three lines more than the room holds: the older entries go, and the
  // newest is cut to leave the counting line its place.
  entries.add(QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6"), {4, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("\u2026 and 2 earlier\nl1\nl2\nl3"));
  // Long lines are cut to the columns.
  entries.add(QStringLiteral("0123456789abcdef"), {4, 10});
  EXPECT_EQ(entries.text(), QStringLiteral("\u2026 and 3 earlier\n0123456789"));
}

TEST(RecentEntries, NeverHoldsMoreThanTheRoomWhateverTheEntries) {
  RecentEntries entries(left_out_line);
  const TextRoom room{6, 8};
  for (int i = 0; i < 500; ++i) {
    // One to nine lines, each up to twice the columns.
    QStringList lines;
    for (int line = 0; line <= i % 9; ++line) lines.push_back(QString((i * 7 + line) % 17, QLatin1Char('x')));
    entries.add(lines.join(QLatin1Char('\n')), room);
    const QStringList shown = entries.text().split(QLatin1Char('\n'));
    ASSERT_LE(shown.size(), room.lines) << "entry " << i;
    for (qsizetype at = shown.front().startsWith(QChar(0x2026)) ? 1 : 0; at < shown.size(); ++at)
      ASSERT_LE(shown[at].size(), room.columns) << "entry " << i;
  }
}

// The room measured by the space alone never holds more than the screen's
// room, in any font, so a text that fits it is one the screen's room keeps
// whole; any other text is fitted to the screen's room itself.
TEST(FitToScreen, KeepsWhatTheScreensRoomKeeps) {
  QWidget window;
  window.resize(980, 640);
  QFont tiny = chakra_font(9);
  tiny.setPixelSize(1);
  QFont wide_spaced = chakra_font(11);
  wide_spaced.setWordSpacing(40);
  const QFont fonts[] = {chakra_font(9),
                         chakra_font(11),
                         QFont(QStringLiteral("monospace"), 10),
                         QFont(QStringLiteral("serif"), 40),
                         tiny,
                         wide_spaced};
  for (const QFont& font : fonts) {
    SCOPED_TRACE(font.toString().toStdString());
    const TextRoom screen = screen_room(window, font);
    const TextRoom within = screen_room_within(window, font);
    EXPECT_EQ(within.lines, screen.lines);
    EXPECT_LE(within.columns, screen.columns);
    const int columns = std::max(within.columns, 1);
    const QString texts[] = {
        QStringLiteral("Looking for VARDEK on the local network"),
        QString(columns, QLatin1Char('i')),
        QString(columns + 1, QLatin1Char('i')),
        QString(screen.columns, QLatin1Char('w')),
        QString(screen.columns + 1, QLatin1Char('w')),
        QString(screen.lines, QLatin1Char('\n')),
        QString(screen.lines + 3, QLatin1Char('\n')) + QStringLiteral("last"),
    };
    for (const QString& text : texts) {
      EXPECT_EQ(fit_to_screen(text, window, font), fit_to_room(text, screen)) << text.size();
    }
  }
}

// A label's text of any size: it keeps what a screen shows and lays out no
// more, and a text that fits is kept whole.
TEST(TextLabel, KeepsOfAHugeTextWhatAScreenShows) {
  QWidget window;
  window.resize(980, 640);
  TextLabel label(
      &window, QStringLiteral("info_lbl"), QString(), Qt::white, Qt::black, chakra_font(9), QPoint(35, 160));
  const TextRoom room = screen_room(label, label.font());
  ASSERT_GT(room.lines, 640 / QFontMetrics(label.font()).lineSpacing()) << "the room covers the window";
  const QString line = QStringLiteral("Internal Server Error ") + QString(3000, QLatin1Char('x'));
  QStringList lines;
  for (int i = 0; i < 20000; ++i) lines.push_back(line);
  const QString huge = QStringLiteral("Update error: ") + lines.join(QLatin1Char('\n'));

  label.set_text(huge);
  const QStringList kept = label.text().split(QLatin1Char('\n'));
  EXPECT_EQ(kept.size(), room.lines);
  for (const QString& shown : kept) EXPECT_EQ(shown.size(), room.columns);
  EXPECT_TRUE(huge.startsWith(label.text()) || kept.front() == huge.left(room.columns));
  EXPECT_EQ(kept[1], line.left(room.columns));
  EXPECT_LE(label.height(), (room.lines + 1) * QFontMetrics(label.font()).lineSpacing());

  const QString fits = QStringLiteral("Update error: a\nb\nc");
  label.set_text(fits);
  EXPECT_EQ(label.text(), fits);
}

}  // namespace
}  // namespace qvg
