#include "platform/linux/process/SchedulerSlice.h"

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

SchedulerSlice::Result SchedulerSlice::RequestShort(std::chrono::microseconds slice, QString* why) {
    SchedAttr attr;
    if (!GetAttr(&attr)) {
        *why = Log::ErrnoText(errno);
        return Result::Refused;
    }
    if (attr.sched_policy != SCHED_OTHER && attr.sched_policy != SCHED_BATCH) {
        return Result::NotFair;
    }
    attr.size = sizeof attr;
    // Of the flags sched_getattr reports, only reset-on-fork is the thread's to keep.
    attr.sched_flags &= kResetOnFork;
    attr.sched_runtime =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count());
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) != 0) {
        *why = Log::ErrnoText(errno);
        return Result::Refused;
    }
    // An older kernel takes the call and drops the slice: it reads back as none.
    SchedAttr now;
    if (!GetAttr(&now) || now.sched_runtime == 0) {
        return Result::Unsupported;
    }
    return Result::Set;
}

void SchedulerSlice::ForHeartbeat() {
    // The kernel's shortest: each wake of the heartbeat thread is a tenth of a millisecond of work
    // or so, and the shorter its slice the sooner it preempts.
    constexpr std::chrono::microseconds kSlice{100};
    QString why;
    switch (RequestShort(kSlice, &why)) {
    case Result::Set:
        qCDebug(lcDevice) << "heartbeat thread: scheduler slice" << kSlice.count() << "us";
        break;
    case Result::NotFair:
        qCDebug(lcDevice) << "heartbeat thread: a real-time policy, its slice left alone";
        break;
    case Result::Unsupported:
        qCDebug(lcDevice) << "heartbeat thread: this kernel keeps no slice per thread";
        break;
    case Result::Refused:
        qCInfo(lcDevice).noquote() << "heartbeat thread: scheduler slice not shortened:" << why;
        break;
    }
}
