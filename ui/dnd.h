#pragma once
// Whether files can be dropped onto the window. Decided once, before the
// window is built; tests may set it.

namespace qvg {

extern bool DND_AVAILABLE;

// True on the desktop platforms whose Qt integration carries drag and drop
// (X11, Wayland, Windows, macOS); false on offscreen, minimal and the like.
bool platform_supports_dnd();

}  // namespace qvg
