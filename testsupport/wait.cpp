#include "wait.h"

#include <thread>

#ifdef QVG_TESTSUPPORT_GUI
#include <QCoreApplication>
#endif

namespace qvg::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
#ifdef QVG_TESTSUPPORT_GUI
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qvg::testing
