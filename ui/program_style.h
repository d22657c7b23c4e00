#pragma once
// The widget style of the whole program: Qt's own flat theme, the same on
// every platform. Selected once, before the window is built.

namespace qvg {

void select_program_style();

}  // namespace qvg
