// GoogleTest main for widget tests: one QApplication for the whole binary,
// on Qt's offscreen platform unless the caller picked another, in the
// program's own widget style, and waits that process its events.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QApplication>

#include "idle_pool_threads.h"
#include "program_style.h"
#include "wait.h"

namespace {

// Qt warns at every start when there is no runtime folder, as on a build
// machine without a login session; the tests, and CTest's listing of them
// during the build, get one of their own instead.
void ensure_runtime_dir() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const std::string dir = "/tmp/qvg-test-runtime-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat info{};
  if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 0077) == 0)
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ensure_runtime_dir();
  QApplication app(argc, argv);
  // As the program's entry point selects it, before any widget is built.
  qvg::select_program_style();
  qvg::end_idle_pool_threads_at_once();
  qvg::testing::set_event_pump([] { QCoreApplication::processEvents(); });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
