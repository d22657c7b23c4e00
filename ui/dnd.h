#pragma once
// What the platform Qt runs on offers the person at it: a window they see,
// and files dropped onto it. The entry point asks once, before the window is
// built, and hands the answers down.

namespace qvg {

// A desktop platform whose windows a person sees (X11, Wayland, Windows,
// macOS); not offscreen, minimal and the like, where a dialog would wait
// for nobody.
bool is_desktop_platform();

// Whether files can be dropped onto a window: the desktop platforms' Qt
// integrations carry drag and drop.
bool platform_supports_dnd();

}  // namespace qvg
