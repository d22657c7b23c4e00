#include "dnd.h"

#include <QGuiApplication>

namespace qvg {

bool DND_AVAILABLE = false;

bool platform_supports_dnd() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")) ||
         platform == QLatin1String("windows") || platform == QLatin1String("cocoa");
}

}  // namespace qvg
