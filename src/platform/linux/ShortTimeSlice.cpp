#include "platform/linux/ShortTimeSlice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The kernel's struct sched_attr, under a name of our own: newer C libraries declare theirs.
struct SchedAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

} // namespace

bool RequestShortTimeSlice(std::chrono::microseconds slice) {
#ifdef SYS_sched_setattr
    // A thread someone put in the batch or idle class stays there.
    if (sched_getscheduler(0) != SCHED_OTHER) {
        return false;
    }
    SchedAttributes attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    // Keep the nice value the thread has; only the slice changes.
    attr.nice = static_cast<int32_t>(getpriority(PRIO_PROCESS, 0));
    attr.runtime = static_cast<uint64_t>(std::chrono::nanoseconds(slice).count());
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    (void)slice;
    return false;
#endif
}
