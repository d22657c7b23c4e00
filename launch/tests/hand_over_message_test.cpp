// The message a later start hands to the running copy: what is written,
// read back whole in any pieces, and everything outside its form or its
// bounds refused as a whole.

#include <gtest/gtest.h>


#include "hand_over_message.h"
#include "case_name.h"
#include "message_of_size.h"

namespace qvg {
namespace {

using State = HandOverReader::State;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Hands all the bytes over in one feed() and drops the state it returns, so a caller asks the
// returned reader for state(), paths() or token().
HandOverReader read_all(std::string_view bytes) {
  HandOverReader reader;
  reader.feed(bytes);
  return reader;
}

TEST(HandOverMessageTest, HasItsHeaderAndEachPathEndedByNul) {
  // The s suffix keeps the NULs: a plain literal would end at the first one when made into a
  // string. Here the header takes 14 bytes, the paths 10 and 4 with one NUL apiece, 30 in all.
  EXPECT_EQ(encode_hand_over({"/m/a b.mp3", "/m/c"}), "QVG-FILES 1 2\n/m/a b.mp3\0/m/c\0"s);
  EXPECT_EQ(encode_hand_over({}), "QVG-FILES 1 0\n"s);
}

TEST(HandOverMessageTest, ReadsBackWholeInOnePieceAndByteByByte) {
  // Names a reader could spoil: letters outside ASCII, a line break (it ends the header but not a
  // path), spaces at the ends, the same path twice, which must stay twice and in its place, and a
  // lone byte E9, which is not valid UTF-8 and must pass unchanged.
  const Strings paths{"/m/Ünïcødé trąck.mp3", "/m/line\nbreak", "/m/ spaces ", "/m/Ünïcødé trąck.mp3", "/m/a\xe9.mp3"};
  const std::string message = encode_hand_over(paths).value();
  const HandOverReader whole = read_all(message);
  EXPECT_EQ(whole.state(), State::complete);
  EXPECT_EQ(whole.paths(), paths);

  HandOverReader pieces;
  // Stops one byte short. Until the last path's NUL has come the message is not whole, so the
  // state must stay at reading for all the bytes before it.
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    // The piece is a temporary string, gone after this statement, so the reader has to keep its
    // own copy of what it still needs.
    ASSERT_EQ(pieces.feed(message.substr(i, 1)), State::reading) << "at byte " << i;
  }
  EXPECT_EQ(pieces.feed(message.substr(message.size() - 1)), State::complete);
  EXPECT_EQ(pieces.paths(), paths);
}

TEST(HandOverMessageTest, CarriesTheActivationToken) {
  const std::string token = "kwin-3f2a_TIME12345";
  const std::string message = encode_hand_over({"/m/a.mp3"}, token).value();
  // The token is a third field of the header line, after the count and one space. Without a token
  // that space is left out too.
  EXPECT_EQ(message, "QVG-FILES 1 1 kwin-3f2a_TIME12345\n/m/a.mp3\0"s);
  const HandOverReader reader = read_all(message);
  EXPECT_EQ(reader.state(), State::complete);
  EXPECT_EQ(reader.paths(), Strings{"/m/a.mp3"});
  EXPECT_EQ(reader.token(), token);
  // The bound itself is still allowed; one byte more is among the unfit tokens of the next test.
  // This message also has a token but no files.
  const std::string longest(HAND_OVER_MAX_TOKEN, 't');
  EXPECT_EQ(read_all(encode_hand_over({}, longest).value()).token(), longest);
}

TEST(HandOverMessageTest, LeavesOutATokenUnfitToSend) {
  // A space would read back as a second token and a line break would end the header early; the
  // others are one byte too long and outside ASCII. A bad token does not cost the files: the
  // message is written without it, whereas a bad path gives no message at all.
  for (const std::string& token : {"two words"s, "line\nbreak"s, std::string(HAND_OVER_MAX_TOKEN + 1, 't'), "é"s}) {
    EXPECT_EQ(encode_hand_over({"/m/a.mp3"}, token), "QVG-FILES 1 1\n/m/a.mp3\0"s) << token;
  }
}

TEST(HandOverMessageTest, AStartWithoutFilesIsAWholeMessage) {
  // With a count of 0 the line break of the header already completes the message, as there is no
  // path's NUL to wait for.
  const HandOverReader reader = read_all("QVG-FILES 1 0\n");
  EXPECT_EQ(reader.state(), State::complete);
  EXPECT_TRUE(reader.paths().empty());
}

TEST(HandOverMessageTest, BytesAfterTheLastPathAreNotRead) {
  HandOverReader reader;
  EXPECT_EQ(reader.feed("QVG-FILES 1 1\n/a\0rest"s), State::complete);
  // A second whole message changes nothing either: the reader stays complete and keeps the paths
  // of the first.
  EXPECT_EQ(reader.feed("QVG-FILES 1 1\n/b\0"s), State::complete);
  EXPECT_EQ(reader.paths(), Strings{"/a"});
}

TEST(HandOverMessageTest, WaitsForTheRestOfAnIncompleteMessage) {
  // Cut inside the header, right after it, and inside the second path. In the last one "/b" lacks
  // its NUL, so it does not count as a path yet.
  for (const std::string& part : {"QVG-FILES"s, "QVG-FILES 1 2\n"s, "QVG-FILES 1 2\n/a\0/b"s}) {
    EXPECT_EQ(read_all(part).state(), State::reading) << part;
  }
}

TEST(HandOverMessageTest, EncodesOnlyAbsolutePathsWithinTheBounds) {
  // One unfit path is enough to give no message; the good one is not sent alone.
  EXPECT_EQ(encode_hand_over({"/a", "relative"}), std::nullopt);
  EXPECT_EQ(encode_hand_over({""}), std::nullopt);
  // A NUL inside a path would end it early on reading, and the count in the header would no longer
  // fit.
  EXPECT_EQ(encode_hand_over({"/a\0b"s}), std::nullopt);
  // With its slash this path is one byte over the bound; the next one is exactly at it and must
  // pass.
  EXPECT_EQ(encode_hand_over({"/" + std::string(HAND_OVER_MAX_PATH, 'x')}), std::nullopt);
  EXPECT_NE(encode_hand_over({"/" + std::string(HAND_OVER_MAX_PATH - 1, 'x')}), std::nullopt);
  EXPECT_EQ(encode_hand_over(Strings(HAND_OVER_MAX_FILES + 1, "/a")), std::nullopt);
  EXPECT_NE(encode_hand_over(Strings(HAND_OVER_MAX_FILES, "/a")), std::nullopt);
  // 1100 paths of 4000 bytes: 4.4 MB.
  EXPECT_EQ(encode_hand_over(Strings(1100, "/" + std::string(3999, 'x'))), std::nullopt);
}

TEST(HandOverMessageTest, OfExactlyTheBoundIsWrittenAndReadWhole) {
  // The last path takes up what the others leave. For 10000 bytes there would be 3 paths: 14 for
  // the header, 2 times 4001 for the full paths, then 1983 and a NUL.
  const Strings paths = testing::paths_of_a_message(HAND_OVER_MAX_BYTES);
  const std::optional<std::string> message = encode_hand_over(paths);
  ASSERT_TRUE(message);
  ASSERT_EQ(message->size(), HAND_OVER_MAX_BYTES);
  const HandOverReader whole = read_all(*message);
  EXPECT_EQ(whole.state(), State::complete);
  EXPECT_EQ(whole.paths(), paths);
  // In the pieces a socket gives, the last of which reaches the bound.
  HandOverReader pieces;
  // substr() cuts the last piece to what is left, so the size need not be a multiple of 65536.
  for (std::size_t at = 0; at < message->size(); at += 65536) {
    pieces.feed(std::string_view(*message).substr(at, 65536));
  }
  EXPECT_EQ(pieces.state(), State::complete);
  EXPECT_EQ(pieces.paths(), paths);
}

TEST(HandOverMessageTest, OfOneByteMoreIsNeitherWrittenNorRead) {
  const Strings paths = testing::paths_of_a_message(HAND_OVER_MAX_BYTES + 1);
  EXPECT_EQ(encode_hand_over(paths), std::nullopt);
  // As another program might write it.
  std::string message = "QVG-FILES 1 " + std::to_string(paths.size()) + "\n";
  for (const std::string& path : paths) message += path + '\0';
  // Makes sure that the size is what the refusal below rests on: one byte over, with a header and
  // paths in the right form.
  ASSERT_EQ(message.size(), HAND_OVER_MAX_BYTES + 1);
  EXPECT_EQ(read_all(message).state(), State::refused);
  HandOverReader pieces;
  // The first piece lacks nothing but the last path's NUL, so the reader still waits. That NUL
  // would complete the message but passes the bound, and the paths already read are given up with
  // it.
  EXPECT_EQ(pieces.feed(std::string_view(message).substr(0, HAND_OVER_MAX_BYTES)), State::reading);
  EXPECT_EQ(pieces.feed(std::string_view(message).substr(HAND_OVER_MAX_BYTES)), State::refused);
  EXPECT_TRUE(pieces.paths().empty());
}

struct Refusal {
  const char* what;
  // A std::string, as many of the cases hold NULs.
  std::string bytes;
};

using testing::PrintTo;

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, RefusesTheWholeMessage) {
  HandOverReader reader;
  // One feed() has to be enough, also for input that has no end yet: waiting for more would let a
  // sender keep the reader busy.
  EXPECT_EQ(reader.feed(GetParam().bytes), State::refused);
  EXPECT_TRUE(reader.paths().empty());
  // Nothing that follows revives it.
  EXPECT_EQ(reader.feed("QVG-FILES 1 1\n/a\0"s), State::refused);
  EXPECT_TRUE(reader.paths().empty());
}

// Most cases differ from a good message in one point. Some must be refused before their end:
// 100001 files by the header alone, the overlong path before any NUL, and the 1000 letters without
// a line break.
INSTANTIATE_TEST_SUITE_P(Table,
                         RefusalTest,
                         ::testing::Values(Refusal{"another form", "QVG-FILES 2 1\n/a\0"s},
                                           Refusal{"no form at all", "GET / HTTP/1.1\r\n\r\n"s},
                                           Refusal{"a header line that never ends", std::string(1000, 'Q')},
                                           Refusal{"a negative count", "QVG-FILES 1 -1\n"s},
                                           Refusal{"a count with a sign", "QVG-FILES 1 +1\n/a\0"s},
                                           Refusal{"a count with a leading zero", "QVG-FILES 1 01\n/a\0"s},
                                           Refusal{"a count followed by letters", "QVG-FILES 1 1x\n/a\0"s},
                                           Refusal{"no count", "QVG-FILES 1 \n"s},
                                           Refusal{"a token and no count", "QVG-FILES 1  token\n"s},
                                           Refusal{"an empty token", "QVG-FILES 1 1 \n/a\0"s},
                                           Refusal{"two tokens", "QVG-FILES 1 1 a b\n/a\0"s},
                                           Refusal{"a token with a control character", "QVG-FILES 1 1 a\tb\n/a\0"s},
                                           Refusal{"a token longer than the bound",
                                                   "QVG-FILES 1 1 " + std::string(HAND_OVER_MAX_TOKEN + 1, 't') +
                                                       "\n/a\0"},
                                           Refusal{"more files than the bound", "QVG-FILES 1 100001\n"s},
                                           Refusal{"a relative path", "QVG-FILES 1 2\n/a\0b.mp3\0"s},
                                           Refusal{"an empty path", "QVG-FILES 1 1\n\0"s},
                                           Refusal{"a path longer than any that opens",
                                                   "QVG-FILES 1 1\n/" + std::string(HAND_OVER_MAX_PATH, 'x')},
                                           Refusal{"10 MB", "QVG-FILES 1 100000\n" + std::string(10'000'000, '/')}),
                         testing::CaseName());

TEST(HandOverMessageTest, RefusesOnceMoreThanTheBoundHasArrivedInPieces) {
  HandOverReader reader;
  ASSERT_EQ(reader.feed("QVG-FILES 1 100000\n"), State::reading);
  // 100 bytes with the NUL, so 100000 of them make 10 MB. Neither the count nor the length of a
  // path is out of bounds; the sum is.
  const std::string path = "/" + std::string(98, 'x') + '\0';
  std::size_t fed = 0;
  State state = State::reading;
  // The second condition ends the loop if no refusal comes, and the check of the state then fails
  // instead of the test running on.
  while (state == State::reading && fed < 10'000'000) {
    state = reader.feed(path);
    fed += path.size();
  }
  EXPECT_EQ(state, State::refused);
  // The piece that passes the bound must be the one refused. The 19 bytes of the header are not in
  // fed, which leaves the check slightly loose.
  EXPECT_LE(fed, HAND_OVER_MAX_BYTES + path.size());
}

}  // namespace
}  // namespace qvg
