#include "progress_line.h"

#include <cmath>

#include "human_size.h"
#include "shown_text.h"
#include "text_columns.h"

namespace qvg::cli {

std::string clock_text(double seconds) {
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
  if (elapsed_seconds >= 0.1 && sent > 0) {
    const double rate = static_cast<double>(sent) / elapsed_seconds;
    figures += "  " + human_size(static_cast<std::uint64_t>(rate)) + "/s";
    figures += "  " + clock_text(static_cast<double>(size - sent) / rate) + " left";
  }
  const std::string shown = shown_text(name);
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const std::size_t figures_columns = text_columns(figures);
  if (text_columns(shown) + figures_columns <= room) return shown + figures;
  if (figures_columns + 2 > room) return std::string(first_columns(shown + figures, room));
  return std::string(first_columns(shown, room - figures_columns - 1)) + "…" + figures;
}

}  // namespace qvg::cli
