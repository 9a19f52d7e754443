#include "platform/linux/feeder/ServiceGate.h"
#include "fakes/FakeHid.h"
#include "platform/linux/feeder/FeederLock.h"
#include "platform/linux/feeder/FeederLockWatch.h"
#include "settings/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <iostream>
#include <vector>

namespace {

int Listed(HidController& hid) {
    int n = 0;
    hid.Enumerate([&](HidDevice&, int) {
        ++n;
        return true;
    });
    return n;
}

// A desktop program's gate over one plugged watchdog, the lock at `name` in a folder of the
// test's own; `watched` false: as where the lock can't be watched.
struct Desktop {
    explicit Desktop(const char* name, bool watched = true)
        : path(dir.filePath(QString::fromLatin1(name))), asked(path),
          gate(inner, asked, watched ? std::make_unique<FeederLockWatch>(path) : nullptr) {
        inner.Plug(QStringLiteral("HID HANGGUARD"));
    }
    int Listed() { return ::Listed(gate.hid()); }

    QTemporaryDir dir;
    QString path;
    FakeHidController inner;
    FeederLock asked;
    ServiceGate gate;
};

TEST(FeederLock, OneServiceHoldsItAndADesktopSeesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/hangguardd.lock"));
    FeederLock asked(path);
    EXPECT_FALSE(asked.HeldByService());
    {
        FeederLock service(path);
        const auto held = service.Hold();
        ASSERT_EQ(held, FeederLock::Holding::Held) << held.Why().toStdString();
        EXPECT_TRUE(asked.HeldByService());
        FeederLock second(path);
        EXPECT_EQ(second.Hold(), FeederLock::Holding::HeldByAnotherService);
    }
    EXPECT_FALSE(asked.HeldByService());
}

TEST(FeederLock, AReadLockIsNoServiceAndHoldsNoServiceBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hangguardd.lock"));
    {
        // A service that ran once leaves the file behind.
        FeederLock first(path);
        ASSERT_EQ(first.Hold(), FeederLock::Holding::Held);
    }
    // Anyone who can read the file can hold a read lock on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_FALSE(FeederLock(path).HeldByService());
    {
        // The next service takes the name with a file of its own, locked before it is there.
        FeederLock service(path);
        const auto held = service.Hold();
        EXPECT_EQ(held, FeederLock::Holding::Held) << held.Why().toStdString();
        EXPECT_TRUE(FeederLock(path).HeldByService());
        FeederLock second(path);
        EXPECT_EQ(second.Hold(), FeederLock::Holding::HeldByAnotherService);
        // Nothing else is left in the folder, and the file is readable by all.
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("hangguardd.lock")});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    ::close(fd);
}

// A user's hangguardd beside root's service: it can't make or lock the file, and says so; with
// root's lock held it finds that. Either way the caller does not feed.
TEST(FeederLock, AnotherUserCantMakeTheLockAndSeesRootsHeld) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempFolder dir(TempFolder::AnyUser);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0755), 0);
    const QString path = dir.File(QStringLiteral("run/hangguardd.lock"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // The child's answer: 0 Held, 1 HeldByAnotherService, 2 Unavailable with a reason.
    const auto asNobody = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(9);
            }
            FeederLock lock(path);
            const auto r = lock.Hold();
            if (!r) {
                ::_exit(r.Why().contains(QStringLiteral("Permission denied")) ? 2 : 3);
            }
            ::_exit(r == FeederLock::Holding::Held ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asNobody(), 2) << "with no lock there";
    {
        FeederLock root(path);
        ASSERT_EQ(root.Hold(), FeederLock::Holding::Held);
        EXPECT_EQ(asNobody(), 1) << "with root's lock held";
    }
    EXPECT_EQ(asNobody(), 2) << "with root's file left behind";
}

TEST(FeederLock, NothingButARegularFileInARealFolderIsTaken) {
    // A link at the lock's path or at its folder, a fifo or a device node there: the service
    // gets no lock (says why, and does not start), the desktop sees no service, nothing blocks and
    // what the link leads to is left as it was.
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("root-only"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        std::function<bool(const QString&)> plant;
    };
    const auto node = [](const QString& p) {
        return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    };
    const std::vector<Case> cases = {
        {"a link to a file", dir.filePath(QStringLiteral("a/hangguardd.lock")),
         [&](const QString& p) {
             return QDir().mkpath(QFileInfo(p).path()) && QFile::link(target, p);
         }},
        {"a folder that is a link", dir.filePath(QStringLiteral("b/hangguardd.lock")),
         [&](const QString& p) { return QFile::link(outside.path(), QFileInfo(p).path()); }},
        {"a fifo", dir.filePath(QStringLiteral("c/hangguardd.lock")),
         [](const QString& p) {
             return QDir().mkpath(QFileInfo(p).path()) &&
                    ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0;
         }},
        {"a device node", dir.filePath(QStringLiteral("d/hangguardd.lock")),
         [&](const QString& p) { return QDir().mkpath(QFileInfo(p).path()) && node(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant(c.path)) {
            std::cout << "note: " << c.what << " can't be made here\n";
            continue;
        }
        FeederLock service(c.path);
        const auto held = service.Hold();
        EXPECT_FALSE(held.Ok());
        EXPECT_FALSE(held.Why().isEmpty());
        EXPECT_FALSE(FeederLock(c.path).HeldByService());
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept\n"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("root-only")});
}

TEST(ServiceGate, TheDesktopLetsGoWhenTheServiceStartsAndTakesOverWhenItStops) {
    Desktop desktop("hangguardd.lock");
    EXPECT_EQ(desktop.Listed(), 1);
    QSignalSpy changes(&desktop.gate.hid(), &HidController::DeviceChange);
    auto service = std::make_unique<FeederLock>(desktop.path);
    ASSERT_EQ(service->Hold(), FeederLock::Holding::Held);
    ASSERT_TRUE(changes.wait(ServiceGate::kLookMs * 10));
    EXPECT_EQ(desktop.Listed(), 0);
    service.reset();
    ASSERT_TRUE(changes.wait(ServiceGate::kLookMs * 10));
    EXPECT_EQ(desktop.Listed(), 1);
}

// Where the lock can't be watched, the look rides the core's beat.
TEST(ServiceGate, WithoutAWatchItLooksEveryFourthBeatWithNoTimerOfItsOwn) {
    Desktop desktop("hangguardd.lock", false);
    QtBeat beat;
    beat.setInterval(500);
    desktop.gate.LookTimer().Follow(&beat);
    EXPECT_FALSE(desktop.gate.LookTimer().OwnWake());
    QSignalSpy changes(&desktop.gate.hid(), &HidController::DeviceChange);
    FeederLock service(desktop.path);
    ASSERT_EQ(service.Hold(), FeederLock::Holding::Held);
    const int beatsPerLook = ServiceGate::kLookMs / 500;
    for (int i = 1; i < beatsPerLook; ++i) {
        QMetaObject::invokeMethod(&beat, "timeout", Qt::DirectConnection);
    }
    EXPECT_EQ(changes.count(), 0);
    QMetaObject::invokeMethod(&beat, "timeout", Qt::DirectConnection);
    EXPECT_EQ(changes.count(), 1) << "the service is seen at the look";
    EXPECT_EQ(desktop.Listed(), 0);
}

// A service in a process of its own, as hangguardd is: it holds the lock until it is killed.
class ServiceProcess {
public:
    explicit ServiceProcess(const QString& path) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            FeederLock lock(path);
            const char held = lock.Hold() == FeederLock::Holding::Held ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &held, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char held = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~ServiceProcess() { Kill(); }
    bool Held() const { return held_; }
    // Ends it as a crash would: the kernel alone lets go of the lock.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

constexpr int kEventCapMs = 30000;

// The desktop hears of the service from the lock's watch, with no look of its own on a timer:
// the lock's folder (and the one above) missing at first, a service that starts, one that is
// killed, one that starts again after its folder was removed, and one that stops cleanly.
TEST(ServiceGate, TheServiceIsHeardOfWhenItTakesAndLetsGoTheLock) {
    Desktop desktop("run/hangguard/hangguardd.lock");
    const QString& path = desktop.path;
    EXPECT_FALSE(desktop.gate.LookTimer().isActive()) << "a look on a timer";
    ASSERT_EQ(desktop.Listed(), 1);
    QSignalSpy changes(&desktop.gate.hid(), &HidController::DeviceChange);
    const auto waitFor = [&](int listed) {
        while (desktop.Listed() != listed) {
            if (!changes.wait(kEventCapMs)) {
                return false;
            }
        }
        return true;
    };

    // The machine's /run comes after the program (the service makes only its own folder).
    ASSERT_TRUE(QDir().mkdir(desktop.dir.filePath(QStringLiteral("run"))));
    {
        ServiceProcess service(path);
        ASSERT_TRUE(service.Held());
        EXPECT_TRUE(waitFor(0)) << "the service's start was not heard of";
        service.Kill();
        EXPECT_TRUE(waitFor(1)) << "the killed service's end was not heard of";
    }
    // systemd removes the runtime folder when the service stops and makes it anew at its start.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().rmdir(QFileInfo(path).path()));
    {
        ServiceProcess service(path);
        ASSERT_TRUE(service.Held());
        EXPECT_TRUE(waitFor(0)) << "the service was not heard of in a folder made anew";
    }
    EXPECT_TRUE(waitFor(1));
    {
        FeederLock service(path);
        ASSERT_EQ(service.Hold(), FeederLock::Holding::Held);
        EXPECT_TRUE(waitFor(0));
    }
    EXPECT_TRUE(waitFor(1)) << "the clean stop was not heard of";
    EXPECT_FALSE(desktop.gate.LookTimer().isActive());
}

} // namespace
