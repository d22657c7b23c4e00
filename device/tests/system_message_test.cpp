// The system's words for an error as the program's lines quote them ("Cannot
// open the discovery socket: …"): one line of UTF-8 that shows as it is, with
// no closing full stop. Linux's read so already; Windows' message table ends
// each with ".\r\n", and some hold a line break.

#include <gtest/gtest.h>

#include <string>

#include "shown_text.h"
#include "sockets.h"
#include "special_files.h"
#include "system_message.h"

namespace qvg {
namespace {

TEST(SystemMessage, IsOneLineThatShowsAsItIsWithoutAClosingFullStop) {
  for (const std::string& words : {system_message(net::ADDRESS_IN_USE),
                                   system_message(net::ADDRESS_NOT_AVAILABLE),
                                   system_message(net::INVALID_ARGUMENT),
                                   testing::missing_file_words()}) {
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_NE(words.back(), ' ') << words;
    EXPECT_EQ(shown_text(words), words);
  }
}

}  // namespace
}  // namespace qvg
