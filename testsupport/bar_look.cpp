/*
 * Compares a grabbed progress bar with the expected colours and describes the first pixel that
 * differs. It walks down one column in the filled part and one in the empty part together, then
 * checks the right edge.
 */
#include "bar_look.h"

namespace qvg::testing {

namespace {

std::string where(const char* what, int x, int y, const QColor& shown, const QColor& wanted) {
  return std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " + shown.name().toStdString() +
         " instead of " + wanted.name().toStdString();
}

}  // namespace

std::string bar_look_difference(const QImage& shot, const QRect& geometry, double percent, const BarLook& look) {
  // Both columns lie mid-part: with left 10, width 200 and 30 percent, 60 pixels are filled,
  // full_x is 40 and empty_x is 140.
  const auto filled = static_cast<int>(geometry.width() * percent / 100.0);
  const int full_x = geometry.left() + filled / 2;
  const int empty_x = geometry.left() + (filled + geometry.width()) / 2;
  for (int y = geometry.top() - 1; y <= geometry.bottom() + 1; ++y) {
    const bool outside = y < geometry.top() || y > geometry.bottom();
    // Only the empty column expects a border here; the filled part shows the bar's colour up to
    // its edges.
    const bool edge = y == geometry.top() || y == geometry.bottom();
    const QColor full = outside ? look.around : look.bar;
    const QColor empty = outside ? look.around : edge ? look.border : look.trough;
    const char* part = outside ? "beside the bar" : edge ? "the border" : "the trough";
    if (QColor(shot.pixel(full_x, y)) != full)
      return where(outside ? part : "the bar", full_x, y, QColor(shot.pixel(full_x, y)), full);
    if (QColor(shot.pixel(empty_x, y)) != empty) return where(part, empty_x, y, QColor(shot.pixel(empty_x, y)), empty);
  }
  const QPoint right(geometry.right(), geometry.center().y());
  if (QColor(shot.pixel(right)) != look.border)
    return where("the border", right.x(), right.y(), QColor(shot.pixel(right)), look.border);
  return {};
}

}  // namespace qvg::testing
