#include "platform/linux/SchedulerSlice.h"

#include "base/ErrnoText.h"
#include "core/Log.h"

#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's struct sched_attr (uapi/linux/sched/types.h), which glibc 2.36 does not declare.
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

constexpr uint64_t kResetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

bool GetAttr(SchedAttr* attr) {
    *attr = {};
    return ::syscall(SYS_sched_getattr, 0, attr, sizeof *attr, 0) == 0;
}

} // namespace

Result<SchedulerSlice::Slice> SchedulerSlice::RequestShort(std::chrono::microseconds slice) {
    SchedAttr attr;
    if (!GetAttr(&attr)) {
        return Fail(ErrnoText(errno));
    }
    if (attr.sched_policy != SCHED_OTHER && attr.sched_policy != SCHED_BATCH) {
        return Slice::NotFair;
    }
    attr.size = sizeof attr;
    // Of the flags sched_getattr reports, only reset-on-fork is the thread's to keep.
    attr.sched_flags &= kResetOnFork;
    attr.sched_runtime =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count());
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) != 0) {
        return Fail(ErrnoText(errno));
    }
    // An older kernel takes the call and drops the slice: it reads back as none.
    SchedAttr now;
    if (!GetAttr(&now) || now.sched_runtime == 0) {
        return Slice::Unsupported;
    }
    return Slice::Set;
}

void SchedulerSlice::ForHeartbeat() {
    // The kernel's shortest: each wake of the heartbeat thread is a tenth of a millisecond of work
    // or so, and the shorter its slice the sooner it preempts.
    constexpr std::chrono::microseconds kSlice{100};
    const Result<Slice> slice = RequestShort(kSlice);
    if (!slice) {
        qCInfo(lcDevice).noquote()
            << "heartbeat thread: scheduler slice not shortened:" << slice.Why();
        return;
    }
    switch (*slice) {
    case Slice::Set:
        qCDebug(lcDevice) << "heartbeat thread: scheduler slice" << kSlice.count() << "us";
        break;
    case Slice::NotFair:
        qCDebug(lcDevice) << "heartbeat thread: a real-time policy, its slice left alone";
        break;
    case Slice::Unsupported:
        qCDebug(lcDevice) << "heartbeat thread: this kernel keeps no slice per thread";
        break;
    }
}
