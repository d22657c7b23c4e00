/*
 * Judges the platform by the name of Qt's platform plugin, and answers for drag and drop the same
 * way. Wayland is matched by prefix, so "wayland-egl" counts too.
 */
#include "dnd.h"

#include <QGuiApplication>

namespace qvg {

bool is_desktop_platform() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")) ||
         platform == QLatin1String("windows") || platform == QLatin1String("cocoa");
}

bool platform_supports_dnd() { return is_desktop_platform(); }

}  // namespace qvg
