#include "platform/linux/session/SingleInstanceLock.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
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

namespace {

// Sets (or, with null, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A uid that no account has: the owner of a folder another user planted.
uid_t UnusedUid() {
    for (uid_t uid = 54321;; ++uid) {
        if (getpwuid(uid) == nullptr && uid != geteuid()) {
            return uid;
        }
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

TEST(SingleInstanceLock, DefaultFolderFallbackIsPrivate) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    // A home where no folder can be made: only the shared fallback is left.
    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    ASSERT_EQ(mkdir((homePath + "/.local").c_str(), 0700), 0);
    for (const char* file : {"/.local/state", "/.cache"}) {
        ASSERT_TRUE(QFile(QString::fromStdString(homePath + file)).open(QIODevice::WriteOnly));
    }
    ScopedEnv homeEnv("HOME", homePath.c_str());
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

struct PlantedCase {
    const char* what;
    const char* stateHome; // XDG_STATE_HOME below the test's home ("" unset, "-" relative)
    const char* planted;   // a folder under the home made unusable first, or null
    const char* expected;  // where the lock must live, below the home
};

class PlantedSharedFolder : public ::testing::TestWithParam<PlantedCase> {};

// No runtime folder, and /tmp/hangguard-<uid> made beforehand by another user, open to all:
// the lock goes to a private folder under the home, and still keeps a second instance out.
TEST_P(PlantedSharedFolder, TheLockMovesHomeAndStillGuards) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a folder of another user";
    }
    const PlantedCase& c = GetParam();
    QTemporaryDir home;
    QTemporaryDir base;
    const std::string homePath = home.path().toStdString();
    const std::string shared =
        base.path().toStdString() + "/hangguard-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(chown(shared.c_str(), UnusedUid(), UnusedUid()), 0);

    const std::string stateHome =
        std::string(c.stateHome) == "-" ? std::string("relative/state") : homePath + c.stateHome;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv homeEnv("HOME", homePath.c_str());
    ScopedEnv state("XDG_STATE_HOME", c.stateHome[0] ? stateHome.c_str() : nullptr);
    if (c.planted) {
        const std::string planted = homePath + c.planted;
        ASSERT_EQ(mkdir((homePath + "/.local").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((homePath + "/.local/state").c_str(), 0700), 0);
        // A symlink to a private folder of ours: still not followed.
        ASSERT_EQ(mkdir((homePath + "/elsewhere").c_str(), 0700), 0);
        ASSERT_EQ(symlink((homePath + "/elsewhere").c_str(), planted.c_str()), 0);
    }

    SingleInstanceLock first(QStringLiteral("HangGuard"), QString(), base.path());
    ASSERT_EQ(first.TryAcquire(), SingleInstanceLock::Result::Acquired);
    const std::string expected = homePath + c.expected;
    EXPECT_EQ(first.Folder().toStdString(), expected);
    EXPECT_TRUE(S_ISDIR(ModeOf(expected)));
    EXPECT_EQ(ModeOf(expected) & 0777, 0700u);
    EXPECT_TRUE(S_ISREG(ModeOf(expected + "/HangGuard.lock")));
    EXPECT_EQ(ModeOf(shared) & 0777, 0777u) << "the planted folder is left alone";

    // A second instance, in a process of its own as a second start would be: refused.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceLock second(QStringLiteral("HangGuard"), QString(), base.path());
        _exit(second.TryAcquire() == SingleInstanceLock::Result::HeldElsewhere ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second instance ran";
}

INSTANTIATE_TEST_SUITE_P(
    Home, PlantedSharedFolder,
    ::testing::Values(
        PlantedCase{"DefaultStateFolder", "", nullptr, "/.local/state/HangGuard"},
        PlantedCase{"StateHomeSet", "/my-state", nullptr, "/my-state/HangGuard"},
        PlantedCase{"RelativeStateHomeIgnored", "-", nullptr, "/.local/state/HangGuard"},
        PlantedCase{"StateFolderASymlink", "", "/.local/state/HangGuard", "/.cache/HangGuard"}),
    [](const auto& info) { return std::string(info.param.what); });

namespace {

enum class Planted { OpenToAll, AnotherUsersPrivate, ALink };

// Makes path a folder nobody should put a lock in: open to all, private to another user, or a
// link to a private folder of ours.
void Plant(const std::string& path, Planted kind, const std::string& linkTarget) {
    switch (kind) {
    case Planted::OpenToAll:
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
        ASSERT_EQ(chmod(path.c_str(), 0777), 0);
        break;
    case Planted::AnotherUsersPrivate:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(chown(path.c_str(), UnusedUid(), UnusedUid()), 0);
        break;
    case Planted::ALink:
        ASSERT_EQ(mkdir(linkTarget.c_str(), 0700), 0);
        ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
        break;
    }
}

struct RuntimeCase {
    const char* what;
    Planted kind;
};

} // namespace

// XDG_RUNTIME_DIR passes the same check as any other folder before the lock goes there: one
// open to all, a link or another user's folder is passed over for the private fallback.
TEST(SingleInstanceLock, ARuntimeFolderThatIsNotPrivateIsPassedOver) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a folder of another user";
    }
    const RuntimeCase cases[] = {{"open to all", Planted::OpenToAll},
                                 {"another user's, 0700", Planted::AnotherUsersPrivate},
                                 {"a link to a private folder", Planted::ALink}};
    for (const RuntimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QTemporaryDir base;
        const std::string runtime = dir.path().toStdString() + "/runtime";
        Plant(runtime, c.kind, dir.path().toStdString() + "/private");
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        SingleInstanceLock lock(QStringLiteral("HangGuard"), QString(), base.path());
        ASSERT_EQ(lock.TryAcquire(), SingleInstanceLock::Result::Acquired);
        EXPECT_EQ(lock.Folder().toStdString(),
                  base.path().toStdString() + "/hangguard-" + std::to_string(geteuid()));
        struct stat st {};
        EXPECT_NE(lstat((runtime + "/HangGuard.lock").c_str(), &st), 0)
            << "a lock was made in the runtime folder";
    }
    // A private folder of ours is used as it is.
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData());
    SingleInstanceLock lock(QStringLiteral("HangGuard"));
    ASSERT_EQ(lock.TryAcquire(), SingleInstanceLock::Result::Acquired);
    EXPECT_EQ(lock.Folder(), dir.path());
}

// /tmp/hangguard-<uid> made first by another user, even a private one of theirs: not used (root
// could open a file in it, and its owner could take the lock from under us).
TEST(SingleInstanceLock, ASharedFolderOfAnotherUserIsNotUsedEvenWhenPrivate) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a folder of another user";
    }
    QTemporaryDir home;
    QTemporaryDir base;
    const std::string shared =
        base.path().toStdString() + "/hangguard-" + std::to_string(geteuid());
    Plant(shared, Planted::AnotherUsersPrivate, {});
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit().constData());
    SingleInstanceLock lock(QStringLiteral("HangGuard"), QString(), base.path());
    ASSERT_EQ(lock.TryAcquire(), SingleInstanceLock::Result::Acquired);
    EXPECT_EQ(lock.Folder().toStdString(), home.path().toStdString() + "/.local/state/HangGuard");
    struct stat st {};
    EXPECT_NE(lstat((shared + "/HangGuard.lock").c_str(), &st), 0) << "a lock was made there";
}
