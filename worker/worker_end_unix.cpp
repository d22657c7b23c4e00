#include "worker_end.h"

namespace qvg::detail {

// The C library ends a process with threads still ending without waiting
// for any of them.
void worker_starting() {}

void worker_body_done() {}

}  // namespace qvg::detail
