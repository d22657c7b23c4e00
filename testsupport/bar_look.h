#pragma once
// A flat progress bar's look as a grab of its parent shows it: how thick it
// is, and its trough, border and bar colours at known pixels.

#include <string>

#include <QColor>
#include <QImage>
#include <QRect>

namespace qvg::testing {

struct BarLook {
  QColor trough;
  QColor border;
  QColor bar;
  QColor around;  // the parent's background above and below the bar
};

// Where the bar at `geometry` of `shot`, filled to `percent` (between 10 and
// 90), first differs from `look`; empty when it agrees at every pixel
// checked: a column in the filled part and one in the empty part, each from
// the row above the bar to the row below it, and the empty part's right edge.
std::string bar_look_difference(const QImage& shot, const QRect& geometry, double percent, const BarLook& look);

}  // namespace qvg::testing
