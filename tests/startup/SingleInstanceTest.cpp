#include "platform/linux/SingleInstanceLock.h"

#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    auto first = std::make_unique<SingleInstanceLock>(QStringLiteral("HangGuard"), dir.path());
    ASSERT_EQ(first->TryAcquire(), SingleInstanceLock::Result::Acquired);
    SingleInstanceLock second(QStringLiteral("HangGuard"), dir.path());
    EXPECT_EQ(second.TryAcquire(), SingleInstanceLock::Result::HeldElsewhere);
    first.reset();
    EXPECT_EQ(second.TryAcquire(), SingleInstanceLock::Result::Acquired);
}

TEST(SingleInstanceLock, AKilledHolderFreesTheLock) {
    QTemporaryDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceLock lock(QStringLiteral("HangGuard"), dir.path());
        const char ok = lock.TryAcquire() == SingleInstanceLock::Result::Acquired ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    SingleInstanceLock mine(QStringLiteral("HangGuard"), dir.path());
    EXPECT_EQ(mine.TryAcquire(), SingleInstanceLock::Result::HeldElsewhere);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.TryAcquire(), SingleInstanceLock::Result::Acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST(SingleInstanceLock, DefaultFolderFallbackIsPrivate) {
    unsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir base;
    const std::string fallback =
        base.path().toStdString() + "/hangguard-" + std::to_string(geteuid());
    auto lockAt = [&] {
        return SingleInstanceLock(QStringLiteral("HangGuard"), QString(), base.path()).TryAcquire();
    };
    // Someone made the folder world-writable: it is not used.
    ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
    ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
    EXPECT_EQ(lockAt(), SingleInstanceLock::Result::Unavailable);
    ASSERT_EQ(rmdir(fallback.c_str()), 0);
    // A symlink in its place is not followed.
    ASSERT_EQ(symlink(base.path().toLocal8Bit().constData(), fallback.c_str()), 0);
    EXPECT_EQ(lockAt(), SingleInstanceLock::Result::Unavailable);
    ASSERT_EQ(unlink(fallback.c_str()), 0);
    // Missing: made private.
    EXPECT_EQ(lockAt(), SingleInstanceLock::Result::Acquired);
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
