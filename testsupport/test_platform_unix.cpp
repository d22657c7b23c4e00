/*
 * Gives Qt a runtime folder under /tmp, named after the user's id, unless the variable already
 * holds a value.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QByteArray>
#include <QtGlobal>

#include "test_platform.h"

namespace qvg::testing {

void prepare_test_platform() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const std::string dir = "/tmp/qvg-test-runtime-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat info {};
  // The folder may be left from an earlier run, so its state decides, not mkdir's result. lstat
  // doesn't follow a link, and mode 0700 passes where 0755 doesn't.
  if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 0077) == 0)
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
}

}  // namespace qvg::testing
