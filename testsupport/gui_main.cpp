// GoogleTest main for widget tests: one QApplication for the whole binary,
// on Qt's offscreen platform unless the caller picked another, in the
// program's own widget style, and waits that process its events.
#include <gtest/gtest.h>

#include <QApplication>

#include "idle_pool_threads.h"
#include "program_style.h"
#include "test_platform.h"
#include "wait.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qvg::testing::prepare_test_platform();
  QApplication app(argc, argv);
  // As the program's entry point selects it, before any widget is built.
  qvg::select_program_style();
  qvg::end_idle_pool_threads_at_once();
  qvg::testing::set_event_pump([] { QCoreApplication::processEvents(); });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
