#include "platform/linux/ChecksFile.h"
#include "platform/linux/LinuxChecksSystem.h"
#include "platform/linux/LinuxCommandRunner.h"
#include "platform/linux/LinuxHealthProbes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds cap = 30s) {
    QDeadlineTimer deadline(cap);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QString Me() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// The state letter of /proc/<pid>/stat; 0 when the process is gone.
char ProcessState(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray s = f.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() ? s[close + 2] : 0;
}

struct Ran {
    bool ended = false;
    CommandRunner::Result result;
};

class Runner : public ::testing::Test {
protected:
    Ran Run(const QStringList& argv, std::chrono::seconds timeout = 20s, QString user = {}) {
        Ran ran;
        bool inside = true;
        runner.Run(argv, user.isEmpty() ? Me() : user, timeout,
                   [&ran, &inside](const CommandRunner::Result& r) {
                       // Never called from inside Run.
                       EXPECT_FALSE(inside);
                       ran.ended = true;
                       ran.result = r;
                   });
        inside = false;
        EXPECT_TRUE(WaitUntil([&] { return ran.ended; }, 60s));
        return ran;
    }

    QTemporaryDir dir;
    LinuxCommandRunner runner;
};

TEST_F(Runner, HealthyWhileItExitsZero) {
    const Ran ok = Run({QStringLiteral("/bin/true")});
    EXPECT_TRUE(ok.result.ok);
    EXPECT_EQ(ok.result.seen, QStringLiteral("exit status 0"));
    const Ran bad =
        Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 3")});
    EXPECT_FALSE(bad.result.ok);
    EXPECT_EQ(bad.result.seen, QStringLiteral("exit status 3"));
    const Ran killed =
        Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")});
    EXPECT_FALSE(killed.result.ok);
    EXPECT_EQ(killed.result.seen, QStringLiteral("killed by signal 9"));
}

TEST_F(Runner, AProgramThatCantStartOrAUserThatDoesntExistFails) {
    const Ran missing = Run({dir.filePath(QStringLiteral("no-such-program"))});
    EXPECT_FALSE(missing.result.ok);
    EXPECT_TRUE(missing.result.seen.startsWith(QStringLiteral("not started")))
        << missing.result.seen.toStdString();
    const Ran noUser = Run({QStringLiteral("/bin/true")}, 10s, QStringLiteral("no-such-user-hg"));
    EXPECT_FALSE(noUser.result.ok);
    EXPECT_EQ(noUser.result.seen, QStringLiteral("no user no-such-user-hg"));
    // Both are the configuration's fault, which the checks never take as a failure.
    EXPECT_TRUE(missing.result.startError);
    EXPECT_TRUE(noUser.result.startError);
    // A program that ran and failed is a failure.
    const Ran failed = Run({QStringLiteral("/bin/false")});
    EXPECT_FALSE(failed.result.ok);
    EXPECT_FALSE(failed.result.startError);
}

// A program that hangs is ended at its time-out, and its children with it.
TEST_F(Runner, AHangingProgramAndItsChildrenEndAtTheTimeOut) {
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    const auto start = std::chrono::steady_clock::now();
    const Ran hung = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("sleep 1000 & echo $! > '%1'; wait").arg(pidFile)},
                         1s);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(hung.result.ok);
    EXPECT_TRUE(hung.result.seen.startsWith(QStringLiteral("timed out after 1 s")))
        << hung.result.seen.toStdString();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = f.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    // Gone, or a zombie its new parent has yet to reap.
    EXPECT_TRUE(WaitUntil([&] {
        const char s = ProcessState(child);
        return s == 0 || s == 'Z';
    })) << "the child still runs, state "
        << ProcessState(child);
}

// The program has the environment of its user, not the service's, and the ordinary scheduler
// even when the service has the heartbeat's real-time one.
TEST_F(Runner, APlainEnvironmentAndTheOrdinaryScheduler) {
    ::setenv("HG_SECRET_OF_THE_SERVICE", "1", 1);
    const Ran env = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("test -z \"$HG_SECRET_OF_THE_SERVICE\" && "
                                        "test \"$USER\" = '%1' && test \"$(pwd)\" = /")
                             .arg(Me())});
    ::unsetenv("HG_SECRET_OF_THE_SERVICE");
    EXPECT_TRUE(env.result.ok) << env.result.seen.toStdString();
    sched_param rr{};
    rr.sched_priority = 1;
    if (::sched_setscheduler(0, SCHED_RR, &rr) != 0) {
        GTEST_SKIP() << "no real-time policy here to leave out";
    }
    const QString policyFile = dir.filePath(QStringLiteral("policy"));
    const Ran policy = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("chrt -p $$ > '%1'").arg(policyFile)});
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    ASSERT_TRUE(policy.result.ok) << policy.result.seen.toStdString();
    QFile f(policyFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("SCHED_OTHER")) << text.constData();
}

// As root, the program runs as the user named, with that user's groups.
TEST_F(Runner, RunsAsTheUserNamed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run a program as another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const Ran ran = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("test \"$(id -u)\" = %1 && test \"$(id -g)\" = %2 && "
                                        "! id -G | tr ' ' '\\n' | grep -qx 0")
                             .arg(nobody->pw_uid)
                             .arg(nobody->pw_gid)},
                        20s, QStringLiteral("nobody"));
    EXPECT_TRUE(ran.result.ok) << ran.result.seen.toStdString();
}

TEST(Probes, AFilesAgeTheLoadAndTheMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("miner.log"));
    LinuxHealthProbes probes;
    QString why;
    EXPECT_FALSE(probes.ModifiedAt(path, &why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("No such file"))) << why.toStdString();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Ten minutes old.
    const timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    const auto modified = probes.ModifiedAt(path, &why);
    ASSERT_TRUE(modified.has_value());
    EXPECT_NEAR(double(modified->secsTo(QDateTime::currentDateTime())), 600.0, 5.0);
    const auto load = probes.Load5(&why);
    ASSERT_TRUE(load.has_value()) << why.toStdString();
    EXPECT_GE(*load, 0.0);
    const auto available = probes.MemAvailable(&why);
    ASSERT_TRUE(available.has_value()) << why.toStdString();
    EXPECT_GT(*available, 1 << 20);
}

// checks.conf is read only when root owns it and nobody else may write it.
TEST(ChecksFileRead, RefusedWhenAnotherMayChangeIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("checks.conf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[load]\nmax-load-5=4\n");
    }
    const QByteArray name = QFile::encodeName(path);
    const unsigned me = ::geteuid();
    QByteArray bytes;
    QString why;
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    EXPECT_EQ(ChecksFile::Read(path, me, &bytes, &why), ChecksFile::Result::Read)
        << why.toStdString();
    EXPECT_EQ(bytes, QByteArray("[load]\nmax-load-5=4\n"));
    ASSERT_EQ(::chmod(name.constData(), 0646), 0);
    EXPECT_EQ(ChecksFile::Read(path, me, &bytes, &why), ChecksFile::Result::Refused);
    EXPECT_TRUE(why.contains(QStringLiteral("writable by others (mode 0646)")))
        << why.toStdString();
    ASSERT_EQ(::chmod(name.constData(), 0664), 0);
    EXPECT_EQ(ChecksFile::Read(path, me, &bytes, &why), ChecksFile::Result::Refused);
    EXPECT_TRUE(why.contains(QStringLiteral("writable by its group"))) << why.toStdString();
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    EXPECT_EQ(ChecksFile::Read(path, me + 1, &bytes, &why), ChecksFile::Result::Refused);
    EXPECT_TRUE(why.contains(QStringLiteral("not by root"))) << why.toStdString();
    EXPECT_EQ(ChecksFile::Read(dir.path(), me, &bytes, &why), ChecksFile::Result::Refused);
    EXPECT_TRUE(why.contains(QStringLiteral("not a regular file"))) << why.toStdString();
    EXPECT_EQ(ChecksFile::Read(path + QStringLiteral(".none"), me, &bytes, &why),
              ChecksFile::Result::Missing);
}

} // namespace

// The load-time look at users and programs, on this machine's own.
TEST(ChecksSystemOfLinux, UsersAndExecutableFiles) {
    LinuxChecksSystem system;
    QString why;
    EXPECT_TRUE(system.UserExists(QStringLiteral("root"), &why)) << why.toStdString();
    EXPECT_TRUE(system.UserExists(Me(), &why)) << why.toStdString();
    EXPECT_FALSE(system.UserExists(QStringLiteral("no-such-user-hg"), &why));
    EXPECT_EQ(why, QStringLiteral("no such user"));

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString link = dir.filePath(QStringLiteral("link"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), link));
    struct Case {
        QString path;
        const char* why;
    };
    const Case cases[] = {
        {QStringLiteral("/bin/true"), nullptr},
        {link, nullptr},
        {plain, "not executable"},
        {dir.path(), "not a regular file"},
        {QStringLiteral("/dev/null"), "not a regular file"},
        {dir.filePath(QStringLiteral("gone")), "No such file"},
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_EQ(system.Runnable(c.path, &why), c.why == nullptr) << c.path.toStdString();
        if (c.why != nullptr) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why)))
                << c.path.toStdString() << " -> " << why.toStdString();
        }
    }
}

// A program that exits 0 and leaves a child behind: the child is ended with it, so checks never
// pile up processes on a rig.
TEST_F(Runner, ChildrenOfAProgramThatExitsZeroAreEnded) {
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    const Ran ran = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("sleep 1000 & echo $! > '%1'; exit 0").arg(pidFile)});
    EXPECT_TRUE(ran.result.ok) << ran.result.seen.toStdString();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = f.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    const bool gone = WaitUntil([&] {
        const char s = ProcessState(child);
        return s == 0 || s == 'Z';
    });
    if (!gone) {
        ::kill(child, SIGKILL);
    }
    EXPECT_TRUE(gone) << "the child still runs";
}

// The time-out is the one given, not more: a program that would end 1.5 s after a 2 s time-out
// is ended at the time-out (one given twice as long would let it exit 0 first).
TEST_F(Runner, TheTimeOutIsTheOneGiven) {
    const Ran ran = Run({QStringLiteral("/bin/sleep"), QStringLiteral("3.5")}, 2s);
    EXPECT_FALSE(ran.result.ok);
    EXPECT_TRUE(ran.result.seen.startsWith(QStringLiteral("timed out after 2 s")))
        << ran.result.seen.toStdString();
}
