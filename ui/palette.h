#pragma once
// Every colour of the window, by where it shows: the main window and both
// tabs take theirs from here. Written as "#rrggbb" is, red first.

#include <QColor>

namespace qvg::palette {

constexpr QColor rgb(unsigned value) {
  return QColor(
      static_cast<int>((value >> 16) & 0xffU), static_cast<int>((value >> 8) & 0xffU), static_cast<int>(value & 0xffU));
}

// The main window.
inline constexpr QColor WINDOW_BACKGROUND = rgb(0x17191c);  // shows only beyond 980 × 640
inline constexpr QColor HEADER_BACKGROUND = rgb(0x000000);  // header, logo, status and footer
inline constexpr QColor TAB_BAR_BACKGROUND = rgb(0x161616);
inline constexpr QColor CONTENT_BACKGROUND = rgb(0x202020);
inline constexpr QColor STATUS_TEXT = rgb(0x6B6B6B);
// The status dot: grey at start and after a run that did not find the
// device, green while it is online.
inline constexpr QColor DOT_GREY = rgb(0x6a6a6a);
inline constexpr QColor DOT_GREEN = rgb(0x2ecc71);
inline constexpr QColor FOOTER_NUMBER = rgb(0x8A8A8A);  // "001"
inline constexpr QColor FOOTER_NAME = rgb(0x4B4B4B);

// Texts both tabs show.
inline constexpr QColor TITLE_TEXT = rgb(0x858585);
inline constexpr QColor INFO_TEXT = rgb(0x9a9a9a);     // info lines, and the send tab's caption
inline constexpr QColor CURRENT_TEXT = rgb(0xf2f2f2);  // the current file, the percentage

// The send tab.
inline constexpr QColor SEND_BACKGROUND = rgb(0x202020);  // the tab, its controls and its drop zone
inline constexpr QColor SEND_BAR_TROUGH = rgb(0x3a3c41);  // also the bar's border
inline constexpr QColor SEND_BAR = rgb(0xff375f);

// The update tab.
inline constexpr QColor UPDATE_BACKGROUND = rgb(0x1A1A1A);          // the tab and its texts
inline constexpr QColor UPDATE_CONTROL_BACKGROUND = rgb(0x202020);  // the controls, the bar's trough and border
inline constexpr QColor UPDATE_BAR = rgb(0xFD0037);

}  // namespace qvg::palette
