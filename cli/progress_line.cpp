/*
 * Builds the one-line text of a running transfer from byte counts and elapsed time, with helpers
 * that work on UTF-8 text. progress_line puts the figures together first, measures them with
 * characters, and gives the name whatever room they leave. Lengths here count code points, not
 * bytes, so a cut falls between characters.
 */
#include "progress_line.h"

#include <cmath>

#include "human_size.h"
#include "shown_text.h"

namespace qvg::cli {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The first `count` characters of `text`.
std::string first_characters(const std::string& text, std::size_t count) {
  // The cut is made at the lead byte of the character after the last one wanted, so trailing bytes
  // stay with their character: one character of "é!" is both bytes of é.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace

std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if (!continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = byte == 0xC2U && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80U &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9FU;
    if (byte < 0x20U || byte == 0x7FU || c1) {
      out += "\uFFFD";
      // The second byte goes with the first: left for the next round, 0x85 of 0xC2 0x85 would be
      // copied out alone.
      if (c1) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string clock_text(double seconds) {
  // Rounded up, so that time still left does not show as 0:00: 88 MB at 24 MB/s is 3.67 seconds,
  // shown as 0:04, and 59.2 gives 1:00.
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long secs = whole % 60;
  const auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(secs);
  return std::to_string(minutes) + ":" + two(secs);
}

std::string progress_line(const std::string& name,
                          std::uint64_t sent,
                          std::uint64_t size,
                          double elapsed_seconds,
                          int columns) {
  std::string figures = "  " + human_size(sent) + " / " + human_size(size);
  // A sent of zero would make the rate zero, and the time left is divided by it.
  if (elapsed_seconds >= 0.1 && sent > 0) {
    const double rate = static_cast<double>(sent) / elapsed_seconds;
    figures += "  " + human_size(static_cast<std::uint64_t>(rate)) + "/s";
    figures += "  " + clock_text(static_cast<double>(size - sent) / rate) + " left";
  }
  const std::string shown = shown_text(name);
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const std::size_t figures_length = characters(figures);
  if (characters(shown) + figures_length <= room) return shown + figures;
  if (figures_length + 2 > room) return first_characters(shown + figures, room);
  return first_characters(shown, room - figures_length - 1) + "…" + figures;
}

}  // namespace qvg::cli
