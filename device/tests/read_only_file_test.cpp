// The uploaded file's reading at offsets past 4 GiB, where a 32-bit offset
// would wrap round and read the file's start instead, and a read that fails.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "read_only_file.h"
#include "scratch_dir.h"
#include "special_files.h"

namespace qvg {
namespace {

// Puts a mark at 4 GiB + 100 in a sparse file and reads it back through ReadOnlyFile. Cut to 32
// bits, that offset becomes 100, so the read at 100 must give zeros, which shows the mark lies
// only at the far place. A read starting exactly at the file's size returns 0 bytes.
TEST(ReadOnlyFile, ReadsTheBytesAtOffsetsPastFourGiB) {
  const testing::ScratchDir folder;
  const auto path = folder.path() / "big.bin";
  constexpr std::uint64_t FOUR_GIB = std::uint64_t{4} << 30;
  constexpr std::uint64_t MARK_AT = FOUR_GIB + 100;
  testing::make_sparse_file(path, FOUR_GIB + 4096);
  {
    // Opening with in as well as out keeps the file's size, where out alone would truncate it. The
    // block closes the stream, so the mark is written before the file is opened for reading.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(MARK_AT));
    out.write("MARK", 4);
    ASSERT_TRUE(out.good());
  }
  ReadOnlyFile::Failure failure;
  const auto file = ReadOnlyFile::open(path, failure);
  ASSERT_TRUE(file.has_value()) << failure.words;
  EXPECT_EQ(file->size(), FOUR_GIB + 4096);

  std::array<char, 4> bytes{};
  std::string words;
  ASSERT_EQ(file->read_at(bytes.data(), bytes.size(), MARK_AT, words), 4) << words;
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "MARK");
  ASSERT_EQ(file->read_at(bytes.data(), bytes.size(), 100, words), 4) << words;
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), std::string(4, '\0')) << "the start, where the mark would wrap to";
  EXPECT_EQ(file->read_at(bytes.data(), bytes.size(), FOUR_GIB + 4096, words), 0) << "the end";
}

// A read the system fails is no end of the file: it says so, in the
// system's words.
TEST(ReadOnlyFile, TellsAFailedReadInTheSystemsWords) {
  const testing::ScratchDir folder;
  const testing::FailingReadFile failing(folder.path());
  ReadOnlyFile::Failure failure;
  const auto file = ReadOnlyFile::open(failing.path(), failure);
  ASSERT_TRUE(file.has_value()) << failure.words;

  std::array<char, 4> bytes{};
  std::string words;
  EXPECT_EQ(file->read_at(bytes.data(), bytes.size(), 0, words), -1);
  EXPECT_EQ(words, failing.words());
}

}  // namespace
}  // namespace qvg
