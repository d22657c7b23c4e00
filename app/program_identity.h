#pragma once
// The program's one name for the desktop, its desktop entry's name: on
// Windows the process's AppUserModelID, which the installer's Start-menu
// shortcut carries too, so that the taskbar groups the window with a pinned
// shortcut and the notices are shown under the program's name and icon. Set
// before any window exists, before the application object
// (program_identity_win.cpp); Linux's desktop reads it from Qt once that
// exists (main.cpp), so there this does nothing (program_identity_unix.cpp).
// The id itself is the build's (identity.h).

namespace qvg {

void set_program_identity();

}  // namespace qvg
