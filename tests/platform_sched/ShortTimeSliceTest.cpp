/*
 * Checks that RequestShortTimeSlice gives a normal thread the asked slice and keeps its nice
 * value, and that it refuses a batch thread. Each test changes only a throwaway thread and reads
 * the outcome back from the kernel.
 */
#include "platform/linux/ShortTimeSlice.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace {

// Matches the kernel's first, 48-byte sched_attr, so field order and widths must stay as they are.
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

Attr Current() {
    Attr a{};
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &a, sizeof a, 0), 0);
    return a;
}

// Runs fn on a fresh thread, so the test's own thread keeps its class and nice value.
template <typename Fn> void OnThread(Fn fn) {
    std::thread(fn).join();
}

} // namespace

TEST(ShortTimeSlice, SetsTheSliceAndKeepsTheNiceValue) {
    OnThread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 5), 0);
        ASSERT_TRUE(RequestShortTimeSlice(std::chrono::microseconds(500)));
        const Attr a = Current();
        EXPECT_EQ(a.policy, uint32_t(SCHED_OTHER));
        EXPECT_EQ(a.nice, 5);
        if (a.runtime == 0) {
            GTEST_SKIP() << "this kernel has no custom slices for fair threads";
        }
        // The kernel reports nanoseconds: 500 microseconds * 1000 = 500000.
        EXPECT_EQ(a.runtime, 500000u);
    });
}

TEST(ShortTimeSlice, LeavesABatchThreadAlone) {
    OnThread([] {
        const sched_param p{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &p), 0);
        // A batch thread may report a nonzero runtime too, so the later reading is compared with
        // this one, not with 0.
        const Attr before = Current();
        EXPECT_FALSE(RequestShortTimeSlice(std::chrono::microseconds(500)));
        const Attr a = Current();
        EXPECT_EQ(a.policy, uint32_t(SCHED_BATCH));
        EXPECT_EQ(a.runtime, before.runtime);
    });
}
