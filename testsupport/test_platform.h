#pragma once
// What Qt's offscreen platform needs of the system before the widget tests'
// QApplication starts, set only where the caller left it unset. On Linux a
// runtime folder: Qt warns at every start without one, as on a build machine
// without a login session, and so would every test and CTest's listing of
// them (test_platform_unix.cpp). On Windows the fonts: the offscreen
// platform reads them from a folder, by default one beside Qt's libraries
// that a cross-built Qt doesn't have, so the system's own Fonts folder
// (test_platform_win.cpp).

namespace qvg::testing {

void prepare_test_platform();

}  // namespace qvg::testing
