/*
 * Points Qt at the Fonts folder inside the Windows folder unless a font folder is already set.
 */
#include <windows.h>

#include <string>

#include <QString>
#include <QtGlobal>

#include "test_platform.h"

namespace qvg::testing {

void prepare_test_platform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) return;
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  // 0 means failure, and a length of MAX_PATH or more means the path did not fit.
  if (length == 0 || length >= MAX_PATH) return;
  qputenv("QT_QPA_FONTDIR",
          (QString::fromWCharArray(windows, static_cast<int>(length)) + QStringLiteral("\\Fonts")).toLocal8Bit());
}

}  // namespace qvg::testing
