/*
 * Checks the identity constants against the values the build passes in, and the diagnostic line
 * both as a string and as bytes read back from a temporary stream.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "diagnostic.h"
#include "identity.h"

namespace qvg {
namespace {

// What `stream` holds from its start.
std::string contents(std::FILE* stream) {
  // Going back to the start also allows the switch from writing to reading on the same stream.
  std::rewind(stream);
  std::string text;
  char buffer[256];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream)) text.append(buffer, got);
  return text;
}

TEST(Identity, TheHeaderHoldsWhatTheBuildNames) {
  EXPECT_STREQ(PROGRAM_NAME, QVG_TEST_NAME);
  EXPECT_STREQ(PROGRAM_VERSION, QVG_TEST_VERSION);
  EXPECT_STREQ(PROGRAM_TITLE, QVG_TEST_TITLE);
  EXPECT_STREQ(APP_ID, QVG_TEST_APP_ID);
  // Widens the narrow id one char at a time, so both forms must spell the same id.
  EXPECT_EQ(std::wstring(APP_ID_WIDE), std::wstring(std::string_view(APP_ID).begin(), std::string_view(APP_ID).end()));
  EXPECT_EQ(std::string(DIAGNOSTIC_PREFIX), std::string(QVG_TEST_NAME) + ": ");
}

TEST(Diagnostic, ALineGetsTheProgramsNameAndANewline) {
  EXPECT_EQ(diagnostic_line("cannot read the list x: gone"),
            std::string(QVG_TEST_NAME) + ": cannot read the list x: gone\n");
  EXPECT_EQ(diagnostic_line(""), std::string(QVG_TEST_NAME) + ": \n");
}

TEST(Diagnostic, PrintingWritesTheWholeLineToTheStream) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
  ASSERT_NE(stream, nullptr);
  print_diagnostic("first", stream.get());
  // The explicit length, 6 + 1 + 4 = 11, carries the text past its NUL byte.
  print_diagnostic(std::string_view("second\0part", 11), stream.get());
  const std::string name = QVG_TEST_NAME;
  EXPECT_EQ(contents(stream.get()), name + ": first\n" + name + ": " + std::string("second\0part", 11) + "\n");
}

}  // namespace
}  // namespace qvg
