/*
 * Checks SchedulerSlice::RequestShort against what the kernel itself reports for the calling
 * thread through sched_getattr. Each test puts the thread under a known policy, asks for a slice
 * and returns a separate code for each way the outcome can differ. For a fair thread the expected
 * result depends on the kernel's version; a real-time thread must come out unchanged.
 */
#include "platform/linux/SchedulerSlice.h"

#include "support/InChild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Laid out as the first 48 bytes of the kernel's sched_attr, so the order and widths of the fields
// must stay as they are.
struct Attr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

constexpr uint64_t kResetOnForkFlag = 0x01; // SCHED_FLAG_RESET_ON_FORK

Attr ThisThread() {
    Attr attr{};
    ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0);
    // If the call failed, this is all zeros, which neither test accepts: one wants nice 5, the
    // other SCHED_RR.
    return attr;
}

// Custom slices for fair threads came with Linux 6.12.
bool KernelKeepsSlices() {
    utsname name{};
    int major = 0;
    int minor = 0;
    // "6.12.3" gives 6 and 12 and passes, 6.9 doesn't, 7.0 does. A release that can't be parsed
    // counts as an old kernel.
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}

TEST(SchedulerSlice, AnUnprivilegedFairThreadGetsItsSliceAndKeepsItsNiceAndFlags) {
    const bool keeps = KernelKeepsSlices();
    const int code = InChild([keeps] {
        const sched_param none{};
        // Nice 5 and reset-on-fork differ from the defaults, so a request that drops either one
        // shows.
        if (::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &none) != 0 ||
            ::setpriority(PRIO_PROCESS, 0, 5) != 0) {
            return 10;
        }
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return 11;
        }
        const auto result = SchedulerSlice::RequestShort(250us);
        const Attr after = ThisThread();
        if (after.policy != SCHED_OTHER || after.nice != 5) {
            return 2;
        }
        if ((after.flags & kResetOnForkFlag) == 0) {
            return 3;
        }
        if (!keeps) {
            return result.Ok() && *result == SchedulerSlice::Slice::Unsupported ? 0 : 4;
        }
        if (!result.Ok() || *result != SchedulerSlice::Slice::Set) {
            return 5;
        }
        // The kernel reports a fair thread's slice in runtime, in nanoseconds: 250us is 250'000.
        return after.runtime == 250'000 ? 0 : 6;
    });
    EXPECT_EQ(code, 0) << "2: policy or nice changed, 3: reset-on-fork dropped, 4: an old kernel "
                          "not told apart, 5: refused, 6: another slice";
}

TEST(SchedulerSlice, ARealTimeThreadIsLeftAlone) {
    const int code = InChild([] {
        const sched_param rr{7};
        if (::sched_setscheduler(0, SCHED_RR, &rr) != 0) {
            return 20;
        }
        const auto result = SchedulerSlice::RequestShort(100us);
        if (!result.Ok() || *result != SchedulerSlice::Slice::NotFair) {
            return 1;
        }
        const Attr after = ThisThread();
        return after.policy == SCHED_RR && after.priority == 7 ? 0 : 2;
    });
    if (code == 20) {
        GTEST_SKIP() << "no real-time policy for this user";
    }
    EXPECT_EQ(code, 0) << "1: not reported as real-time, 2: its policy changed";
}

} // namespace
