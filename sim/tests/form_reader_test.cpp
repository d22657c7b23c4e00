// The simulated device's own form reader: the same parts whatever the
// pieces the body arrives in, and a refusal of what is malformed.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "form_reader.h"

namespace qvg::sim {
namespace {

// Feeds form bodies to FormReader in pieces of 1, 2, 7 and 4096 bytes and expects the same result
// each time. The reader's callbacks rebuild the parts as ReadPart values, which are compared with
// those listed for each form. Small pieces split delimiters and headers at every possible place;
// 4096 takes each body here whole.
struct ReadPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string data;
  bool operator==(const ReadPart&) const = default;
};

// Data shows only as its size, so two parts that differ in bytes but not in length print alike.
void PrintTo(const ReadPart& p, std::ostream* out) {
  *out << "{" << p.name << ", " << p.file_name << ", " << p.content_type << ", " << p.data.size() << " bytes}";
}

struct Reading {
  bool fed = true;
  bool finished = false;
  std::vector<ReadPart> parts;
};

// `piece` must not be 0, or the loop would never advance. The last piece is whatever remains: a
// body of 10 bytes in pieces of 7 is fed as 7 and 3. Feeding ends at the first refusal.
Reading read_in_pieces(const std::string& body, std::size_t piece) {
  Reading reading;
  FormReader reader(
      "XyZ",
      [&](const FormPartHeader& h) {
        reading.parts.push_back({h.name, h.file_name, h.content_type, {}});
        return true;
      },
      [&](const char* data, std::size_t size) {
        // Appends, since one part's data may come in several calls; it relies on the header
        // callback having added the part first.
        reading.parts.back().data.append(data, size);
        return true;
      });
  for (std::size_t at = 0; at < body.size() && reading.fed; at += piece) {
    reading.fed = reader.feed(body.data() + at, std::min(piece, body.size() - at));
  }
  // Asked separately because a body that merely breaks off, like no_closing_delimiter, need not
  // make any feed fail.
  reading.finished = reader.finished();
  return reading;
}

struct FormCase {
  const char* name;
  std::string body;
  bool valid;
  std::vector<ReadPart> parts;  // when valid
};

using testing::PrintTo;

// Data that almost holds the delimiter, and a CR LF before it that belongs to it.
const std::string TRICKY = "a\r\n--Xy\r\n-\r\n--XyQ\r\n\r\n--X\r";

// TRICKY must be defined above, as its value is used here. It ends in a lone CR, so in two_parts
// the closing delimiter follows CR CR LF: the first CR is data, the other two bytes belong to the
// delimiter.
const FormCase FORMS[] = {
    {"two_parts",
     "--XyZ\r\nContent-Disposition: form-data; name=\"dest\"\r\n\r\nhdd_tracks\r\n"
     "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a;b \\\\ %22.mp3\"\r\n"
     "Content-Type: application/octet-stream\r\n\r\n" +
         TRICKY + "\r\n--XyZ--\r\n",
     true,
     {{"dest", "", "", "hdd_tracks"}, {"file", "a;b \\\\ %22.mp3", "application/octet-stream", TRICKY}}},
    {"preamble_and_epilogue",
     "ignored\r\n--XyZ\r\ncontent-disposition: form-data; name=x\r\n\r\n\r\n--XyZ--\r\ntrailing words",
     true,
     {{"x", "", "", ""}}},
    {"no_closing_delimiter", "--XyZ\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nabc", false, {}},
    {"header_without_colon", "--XyZ\r\nContent-Disposition form-data\r\n\r\nabc\r\n--XyZ--\r\n", false, {}},
    {"not_form_data", "--XyZ\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nabc\r\n--XyZ--\r\n", false, {}},
    {"garbage_after_delimiter", "--XyZ!!\r\n", false, {}},
};

class StreamingFormReader : public ::testing::TestWithParam<std::tuple<FormCase, std::size_t>> {};

TEST_P(StreamingFormReader, ReadsTheSamePartsInAnyPieces) {
  const auto& [form, piece] = GetParam();

  const Reading reading = read_in_pieces(form.body, piece);

  EXPECT_EQ(reading.fed && reading.finished, form.valid);
  // Parts of a malformed form are not compared, as some may have been delivered before the
  // refusal.
  if (form.valid) {
    EXPECT_EQ(reading.parts, form.parts);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms,
                         StreamingFormReader,
                         ::testing::Combine(::testing::ValuesIn(FORMS), ::testing::Values(1, 2, 7, 4096)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_in_pieces_of_" +
                                  std::to_string(std::get<1>(p.param));
                         });

TEST(StreamingFormReader, FindsTheBoundaryInTheContentType) {
  EXPECT_EQ(FormReader::boundary_of("multipart/form-data; boundary=abc-123"), "abc-123");
  // The parameter name matches in any case, other parameters are passed over, and the quotes are
  // not part of the boundary.
  EXPECT_EQ(FormReader::boundary_of("multipart/form-data; charset=x; Boundary=\"q r\""), "q r");
  EXPECT_EQ(FormReader::boundary_of("multipart/form-data"), std::nullopt);
}

}  // namespace
}  // namespace qvg::sim
