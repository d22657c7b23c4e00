#include "idle_pool_threads.h"

#include <QThreadPool>

namespace qvg {

void end_idle_pool_threads_at_once() {
  // The pictures are converted while the window is built; a thread started
  // again for a later conversion costs less than one left to the exit.
  QThreadPool::globalInstance()->setExpiryTimeout(0);
}

}  // namespace qvg
