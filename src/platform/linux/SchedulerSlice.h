#pragma once

#include "base/Result.h"

#include <QString>
#include <chrono>

// Asks the kernel's fair scheduler for short time slices on the calling thread. A thread that
// wakes for a little work and sleeps again then preempts a busy process at once when it wakes,
// instead of waiting out that process's slice (about 3 ms on a loaded many-core machine): the
// heartbeat leaves on time under load. Kernels before 6.12 keep no slice per thread and ignore
// the request. The thread's policy and nice value stay as they were; a thread under a
// real-time policy is left alone. Threads it starts afterwards inherit the slice.
class SchedulerSlice {
public:
    // What became of the request, or why the kernel refused it.
    enum class Slice { Set, NotFair, Unsupported };

    static Result<Slice> RequestShort(std::chrono::microseconds slice);

    // The heartbeat thread's request, with its line in the log.
    static void ForHeartbeat();
};
