#pragma once
// Qt converts large pictures (the drop zone's) on threads of its global
// pool, which then stay idle for 30 s. Let them end as soon as they have
// nothing to do: a pool thread still ending while the process exits races
// the exit, and a thread's own Qt data freed in the middle of it looks like
// a leak to the address sanitizer's exit check. Set once, after the
// application object exists.

namespace qvg {

void end_idle_pool_threads_at_once();

}  // namespace qvg
