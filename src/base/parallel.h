// Data-parallel work on a few threads: independent jobs by index, taken in index order, each run once.
// The threads live for one call and are joined before it returns, whatever the jobs do.
#pragma once

#include <cstddef>
#include <functional>

namespace kirova::base {

// The threads worth using for data-parallel work: the cores this process may run on, at most `most`
// and at least 1.
unsigned parallel_threads(unsigned most);

// Runs `job(index, worker)` for every index below `count` on up to `threads` threads, the caller's
// among them (worker 0), and returns once all have ended. `worker` is below `threads`, and one worker
// runs one job at a time, so a job may use what belongs to its worker without a lock. A thread that
// can't be started leaves its share to the others. The first exception a job throws is thrown here,
// after every thread has stopped; the indices not yet taken by then are left.
void for_each_parallel(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t index, unsigned worker)>& job);

}  // namespace kirova::base
