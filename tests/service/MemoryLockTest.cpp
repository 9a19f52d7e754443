/*
 * Checks that MemoryLock::LockAll covers present and later mappings, and that a refusal gives a
 * reason and locks nothing. The steps run through InChild, since a lowered limit or a dropped user
 * id would otherwise stay in force for the tests that follow. Each step that fails returns its own
 * code, which the test turns into a skip or a failure.
 */
#include "platform/linux/MemoryLock.h"

#include "support/InChild.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Locked memory of this process in kB, from its status.
long LockedKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        // Kept apart from 0, so that an unreadable status can't pass for "nothing locked" in the
        // refusal test.
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmLck:")) {
            // "VmLck:     4096 kB" gives 4096: the label is cut, the padding trimmed and the unit
            // split off.
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

TEST(MemoryLock, LocksWhatIsMappedNowAndWhatIsMappedLater) {
#if defined(__SANITIZE_ADDRESS__)
    const Outcome locked = MemoryLock::LockAll();
    EXPECT_FALSE(locked.Ok());
    EXPECT_FALSE(locked.Why().isEmpty());
    GTEST_SKIP() << "no lock under AddressSanitizer: its shadow would be faulted in";
#else
    const int code = InChild([] {
        if (!MemoryLock::LockAll()) {
            return 1;
        }
        const long now = LockedKb();
        if (now <= 0) {
            return 2;
        }
        // A mapping made after the lock, as a thread's stack or a grown heap is.
        constexpr size_t kLater = 4 << 20;
        void* later =
            ::mmap(nullptr, kLater, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (later == MAP_FAILED) {
            return 3;
        }
        // 4 << 20 bytes are 4096 kB, so the figure must grow by at least that much; more is
        // accepted, as other memory may be mapped meanwhile.
        return LockedKb() - now >= long(kLater / 1024) ? 0 : 4;
    });
    if (code == 1 && ::geteuid() != 0) {
        GTEST_SKIP() << "no room to lock memory for this user";
    }
    EXPECT_EQ(code, 0) << "1: refused, 2: nothing locked, 4: a later mapping not locked";
#endif
}

TEST(MemoryLock, ARefusalSaysWhyAndLocksNothing) {
    const int code = InChild([] {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_MEMLOCK, &none) != 0) {
            return 10;
        }
        // Root's CAP_IPC_LOCK passes any limit: a user without it, as a unit without
        // LimitMEMLOCK gives.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return 11;
        }
        const Outcome locked = MemoryLock::LockAll();
        if (locked) {
            return 1;
        }
        if (locked.Why().isEmpty()) {
            return 2;
        }
        return LockedKb() == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "1: locked beyond the limit, 2: no reason, 3: something locked";
}

} // namespace
