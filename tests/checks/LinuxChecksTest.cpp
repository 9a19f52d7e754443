/*
 * Exercises the Linux side of the health checks against the real system: child processes, /proc,
 * file modes, signals and the user database. The runner tests share one path: the fixture starts a
 * program, waits until the callback has delivered a result, and compares that result with what the
 * program printed or left in a temporary folder. The other tests call the probes, the checks file
 * reader, the unit parser and the user and program lookups directly, and compare either the value
 * or the reason given for its absence. Two tests change state of the whole test process
 * (environment, scheduler, memory-lock limit) and put it back before an assertion can end them
 * early, since later tests in the process would inherit it.
 */
#include "platform/linux/checks/ChecksFile.h"
#include "support/WaitFor.h"
#include "platform/linux/checks/LinuxChecksSystem.h"
#include "platform/linux/checks/LinuxCommandRunner.h"
#include "platform/linux/checks/LinuxHealthProbes.h"
#include "platform/linux/checks/UnitSandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Looks up the effective user id, so a run under this name needs no change of user. getpwuid
// returns shared storage that a later lookup may overwrite, hence the copy into a QString at once.
// An id without a passwd entry gives an empty name.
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
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "12 (a) b) S 1" the last ')' is the one after b, and the state S is
    // two characters further on.
    const qsizetype close = s.lastIndexOf(')');
    // A missing ')' gives -1 and a short read fails the size test; both return 0, which callers
    // read as gone.
    return close > 0 && close + 2 < s.size() ? s[close + 2] : 0;
}

// What one run delivered. While ended is false, result is only its default value and says nothing
// about the program.
struct Ran {
    bool ended = false;
    CommandRunner::Result result;
};

class Runner : public ::testing::Test {
protected:
    // Makes the asynchronous runner look like a plain call. The callback writes to locals of this
    // function by reference, so it has to come before the return: keep timeout well below the 60 s
    // waited here, as the 20 s default is. An empty user means the one running the tests.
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
        // Cleared only once the call has returned, so a result delivered while Run was still on
        // the stack fails the expectation in the callback.
        inside = false;
        EXPECT_TRUE(WaitFor([&] { return ran.ended; }, 60s));
        return ran;
    }

    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: programs still running are ended while the
    // folder they write to still exists.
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
    // The shell expands $$ to its own pid and so kills itself. It then has no exit status, and the
    // text must name the signal instead.
    const Ran killed =
        Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")});
    EXPECT_FALSE(killed.result.ok);
    EXPECT_EQ(killed.result.seen, QStringLiteral("killed by signal 9"));
}

TEST_F(Runner, AProgramThatCantStartOrAUserThatDoesntExistFails) {
    // The path lies in a folder made fresh for this test, so nothing can exist there.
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
    // The shell puts sleep in the background, records its pid from $! and then waits for it. The
    // hanging program is therefore the shell, and sleep is the child that has to go with it.
    const Ran hung = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("sleep 1000 & echo $! > '%1'; wait").arg(pidFile)},
                         1s);
    // The bound is 100 ms under the time-out, so a timer firing slightly early passes while a
    // program that ended at once does not.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(hung.result.ok);
    EXPECT_TRUE(hung.result.seen.startsWith(QStringLiteral("timed out after 1 s")))
        << hung.result.seen.toStdString();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = f.readAll().trimmed().toInt();
    // An empty or garbled file turns into 0. /proc/0 doesn't exist, so without this stop the check
    // below would take it for a child that has ended.
    ASSERT_GT(child, 0);
    // Gone, or a zombie its new parent has yet to reap.
    EXPECT_TRUE(WaitFor([&] {
        const char s = ProcessState(child);
        return s == 0 || s == 'Z';
    })) << "the child still runs, state "
        << ProcessState(child);
}

// The program has the environment of its user, not the service's, and the ordinary scheduler
// even when the service has the heartbeat's real-time one.
TEST_F(Runner, APlainEnvironmentAndTheOrdinaryScheduler) {
    ::setenv("HG_SECRET_OF_THE_SERVICE", "1", 1);
    // The exit status carries all three conditions: the service's variable is empty, USER is the
    // user's name, and the working folder is the root. With && the first that fails makes the
    // whole run fail.
    const Ran env = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("test -z \"$HG_SECRET_OF_THE_SERVICE\" && "
                                        "test \"$USER\" = '%1' && test \"$(pwd)\" = /")
                             .arg(Me())});
    ::unsetenv("HG_SECRET_OF_THE_SERVICE");
    EXPECT_TRUE(env.result.ok) << env.result.seen.toStdString();
    sched_param rr{};
    rr.sched_priority = 1;
    // Pid 0 means the caller. A policy is inherited over fork and exec, so a runner that didn't
    // reset it would hand SCHED_RR to the program. Setting it needs a privilege, and without that
    // there is nothing to test.
    if (::sched_setscheduler(0, SCHED_RR, &rr) != 0) {
        GTEST_SKIP() << "no real-time policy here to leave out";
    }
    const QString policyFile = dir.filePath(QStringLiteral("policy"));
    const Ran policy = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("chrt -p $$ > '%1'").arg(policyFile)});
    // SCHED_OTHER requires priority 0, which the empty braces give. The reset comes before the
    // assertions because a failing ASSERT returns at once and would leave the rest of the tests
    // running in real time.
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
    // The last condition guards against root's supplementary groups surviving the change of user.
    // id -G lists the groups, tr puts one on each line, and grep -x matches only a whole line "0",
    // so a group such as 10 or 100 doesn't count. The ! turns finding it into a failure.
    const Ran ran = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("test \"$(id -u)\" = %1 && test \"$(id -g)\" = %2 && "
                                        "! id -G | tr ' ' '\\n' | grep -qx 0")
                             .arg(nobody->pw_uid)
                             .arg(nobody->pw_gid)},
                        20s, QStringLiteral("nobody"));
    EXPECT_TRUE(ran.result.ok) << ran.result.seen.toStdString();
}

// check-config --probe's sandbox: the unit's [Service] settings that confine it, as systemctl
// cat prints the unit and its drop-ins (the shipped network drop-in here), in their order; none
// of how it starts or its own folders.
TEST(UnitSandbox, TheUnitsConfinementWithItsDropIns) {
    // Has to name the source tree. When it is unset the paths begin at /packaging and, unless such
    // files exist there, the test stops at the opens below.
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    QFile unit(source + QStringLiteral("/packaging/hangguardd.service"));
    QFile dropIn(source + QStringLiteral("/packaging/systemd/checks-net.conf"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    ASSERT_TRUE(dropIn.open(QIODevice::ReadOnly));
    // The "# /..." lines imitate the headers systemctl cat prints before each file. The piece
    // appended last adds a setting continued over two lines and a User= under [Install], which
    // must not be taken for a [Service] setting.
    const QString text = QStringLiteral("# /lib/systemd/system/hangguardd.service\n") +
                         QString::fromUtf8(unit.readAll()) +
                         QStringLiteral("\n# /etc/systemd/system/hangguardd.service.d/net.conf\n") +
                         QString::fromUtf8(dropIn.readAll()) +
                         QStringLiteral("[Service]\nReadOnlyPaths=/srv/a \\\n  /srv/b\n"
                                        "[Install]\nUser=nobody\n");
    const QStringList p = UnitSandbox::Properties(text);
    // The repeated keys are expected as separate entries, not merged. The four spaces in
    // ReadOnlyPaths come from the continuation: one before the backslash, one in place of
    // backslash and newline, two of indent. Finding each entry here also matters to the order test
    // below, where an absent first entry would have index -1 and pass as the earlier one.
    for (const char* want :
         {"ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "ProtectProc=invisible",
          "CapabilityBoundingSet=CAP_SYS_BOOT CAP_SETUID CAP_SETGID", "IPAddressDeny=any",
          "RestrictAddressFamilies=AF_UNIX AF_NETLINK", "SystemCallFilter=@system-service",
          "CapabilityBoundingSet=CAP_NET_RAW", "RestrictAddressFamilies=AF_INET AF_INET6",
          "IPAddressAllow=any", "ReadOnlyPaths=/srv/a    /srv/b"}) {
        EXPECT_TRUE(p.contains(QString::fromLatin1(want))) << want;
    }
    // The drop-in's settings after the unit's: a later line adds to (or resets) an earlier one.
    EXPECT_LT(p.indexOf(QStringLiteral("CapabilityBoundingSet=CAP_SYS_BOOT CAP_SETUID CAP_SETGID")),
              p.indexOf(QStringLiteral("CapabilityBoundingSet=CAP_NET_RAW")));
    // These are compared as prefixes, so "ExecStart" also covers ExecStartPre and "Restart" covers
    // RestartSec. "User=nobody" is the line placed under [Install] above.
    for (const QString& line : p) {
        for (const char* never :
             {"ExecStart", "ExecReload", "Type=", "Restart", "Watchdog", "RuntimeDirectory",
              "StateDirectory", "User=nobody", "CPUScheduling", "Description"}) {
            EXPECT_FALSE(line.startsWith(QLatin1String(never))) << line.toStdString();
        }
    }
    const QStringList argv =
        UnitSandbox::SystemdRunArgv({QStringLiteral("PrivateTmp=yes")},
                                    {QStringLiteral("/usr/sbin/hangguardd"), QStringLiteral("x")});
    // The end of the command line is compared exactly. The "--" must stand between the properties
    // and the program, or systemd-run could take the program's own options for its own.
    EXPECT_EQ(argv.mid(argv.indexOf(QStringLiteral("--property=PrivateTmp=yes"))),
              QStringList({QStringLiteral("--property=PrivateTmp=yes"), QStringLiteral("--"),
                           QStringLiteral("/usr/sbin/hangguardd"), QStringLiteral("x")}));
    // --pipe connects the caller's standard streams to the program, and --wait keeps systemd-run
    // there until the unit has finished.
    EXPECT_TRUE(argv.contains(QStringLiteral("--pipe")) && argv.contains(QStringLiteral("--wait")));
}

// The pids a shell wrote, one a line.
std::vector<pid_t> PidsIn(const QString& path) {
    std::vector<pid_t> out;
    QFile f(path);
    // A file that isn't there yet gives an empty list, so a test can poll this while the shell is
    // still starting.
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            // The piece after the last newline is empty and converts to 0, so it is dropped here.
            if (const int pid = line.trimmed().toInt(); pid > 0) {
                out.push_back(pid);
            }
        }
    }
    return out;
}

// A zombie counts as gone: it runs no more code and only waits for its parent to collect its
// status.
bool Gone(pid_t pid) {
    const char s = ProcessState(pid);
    return s == 0 || s == 'Z';
}

// Whatever a program started is ended with it: at its time-out and when it exits by itself,
// also a grandchild that left for a session of its own (setsid -f) and one that moved to a
// process group of its own.
TEST_F(Runner, EverythingItStartedEndsWithIt) {
    // tail is the script's last line and decides how the program ends; seen is how the result's
    // text must begin.
    struct Case {
        const char* what;
        const char* tail;
        std::chrono::seconds timeout;
        const char* seen;
    };
    // With "wait" the shell stays for its background child until the 2 s are over. With "exit 0"
    // it leaves as soon as both pids are on file, long before its 20 s.
    const Case cases[] = {
        {"timed out", "wait", 2s, "timed out after 2 s"},
        {"exits by itself", "exit 0", 20s, "exit status 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time-out in the name keeps the cases apart, as pids-2 and pids-20. The script
        // appends, so one shared file would hold four pids after the second case and fail the
        // count.
        const QString pids = dir.filePath(QStringLiteral("pids-%1").arg(c.timeout.count()));
        const QString script = dir.filePath(QStringLiteral("leave.sh"));
        {
            // The block ends the file's life and so flushes it before the shell reads it.
            QFile f(script);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Both processes write their pid and then exec sleep, which keeps the pid, so the file
            // names the sleeps themselves. The first gets the file's path as $0 and has its own
            // session, the second its own process group; a signal to the shell's group reaches
            // neither. The until loop holds the shell back until two lines exist, so that both are
            // running before the shell waits or exits.
            f.write(QStringLiteral("setsid -f sh -c 'echo $$ >> \"$0\"; exec sleep 1000' '%1'\n"
                                   "/usr/bin/python3 -c 'import os, sys\n"
                                   "os.setpgid(0, 0)\n"
                                   "print(os.getpid(), file=open(sys.argv[1], \"a\"), flush=True)\n"
                                   "os.execv(\"/bin/sleep\", [\"sleep\", \"1000\"])' '%1' &\n"
                                   "until [ \"$(cat '%1' 2>/dev/null | wc -l)\" -ge 2 ]; do sleep "
                                   "0.05; done\n%2\n")
                        .arg(pids, QLatin1String(c.tail))
                        .toUtf8());
        }
        const Ran ran = Run({QStringLiteral("/bin/sh"), script}, c.timeout);
        EXPECT_TRUE(ran.result.seen.startsWith(QLatin1String(c.seen)))
            << ran.result.seen.toStdString();
        const std::vector<pid_t> started = PidsIn(pids);
        // Without this count an empty file would let the loop below pass with nothing checked.
        ASSERT_EQ(started.size(), 2u) << ran.result.output.toStdString();
        for (const pid_t pid : started) {
            // Already gone when the answer comes: the shepherd reports only after the last.
            EXPECT_TRUE(Gone(pid)) << "pid " << pid << " still runs, state " << ProcessState(pid);
        }
    }
}

// A program is a session of its own with no terminal, /dev/null in, a pipe out (read back as
// its output), no descriptor of the service's, and the ordinary memory-lock limit even when
// the service has the unit's LimitMEMLOCK=infinity.
TEST_F(Runner, ASessionOfItsOwnThreeDescriptorsAndOrdinaryLimits) {
    const int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC: would be inherited
    // Descriptors 0 to 2 are the program's own streams, so only a number from 3 up can show up as
    // an extra one.
    ASSERT_GE(leaked, 3);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &before), 0);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // The system may refuse to lift the hard limit; raised records whether the memory-lock line
    // can be judged at the end.
    const bool raised = ::setrlimit(RLIMIT_MEMLOCK, &unlimited) == 0;
    // Fields 6 and 7 of stat are the session and the terminal; cutting at spaces works because the
    // shell's name has none. find prints one line for each descriptor of the shell, with its
    // number and what it links to. The final echo goes to stderr, and must still turn up in the
    // output.
    const Ran ran = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("echo sid $(cut -d' ' -f6 /proc/$$/stat) pid $$; "
                                        "echo tty $(cut -d' ' -f7 /proc/$$/stat); "
                                        "find /proc/$$/fd -mindepth 1 -printf 'fd %f %l\\n'; "
                                        "echo memlock $(ulimit -l); echo oops >&2")});
    ::close(leaked);
    ::setrlimit(RLIMIT_MEMLOCK, &before);
    ASSERT_TRUE(ran.result.ok) << ran.result.seen.toStdString();
    const QString out = QString::fromUtf8(ran.result.output);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << out.toStdString();
    const QStringList sid = lines[0].split(QLatin1Char(' '));
    // The line reads "sid N pid N". Equal numbers mean the shell leads its session, and the
    // comparison with getsid(0) shows that session isn't the tests' own.
    ASSERT_EQ(sid.size(), 4) << out.toStdString();
    EXPECT_EQ(sid[1], sid[3]) << "not its own session: " << out.toStdString();
    EXPECT_NE(sid[1].toInt(), ::getsid(0));
    // A terminal number of 0 means the process has no controlling terminal.
    EXPECT_TRUE(lines.contains(QStringLiteral("tty 0"))) << out.toStdString();
    QStringList fds;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String("fd "))) {
            fds << l;
        }
    }
    // Three lines exactly: the descriptor opened above would be a fourth if it were inherited.
    ASSERT_EQ(fds.size(), 3) << out.toStdString();
    EXPECT_EQ(fds[0], QStringLiteral("fd 0 /dev/null"));
    EXPECT_TRUE(fds[1].startsWith(QLatin1String("fd 1 pipe:"))) << fds[1].toStdString();
    // mid(5) drops "fd 1 " or "fd 2 " and leaves the link target, whose inode number is the same
    // only for the same pipe.
    EXPECT_EQ(fds[2].mid(5), fds[1].mid(5)) << "stdout and stderr are one pipe";
    // ulimit -l counts in KiB, so 8192 is 8 MiB. If the raise was refused, the limit is whatever
    // the machine had, and no figure can be expected.
    if (raised) {
        EXPECT_TRUE(lines.contains(QStringLiteral("memlock 8192"))) << out.toStdString();
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("oops")));
}

// The output kept is cut at its cap, and said to be.
TEST_F(Runner, TheOutputIsCut) {
    const Ran ran = Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("head -c 100000 /dev/zero | tr '\\0' a")});
    // Going over the cap is no failure: the program still runs to its end and its exit status
    // counts.
    ASSERT_TRUE(ran.result.ok) << ran.result.seen.toStdString();
    EXPECT_EQ(ran.result.output.size(), CommandRunner::kOutputCap);
    EXPECT_TRUE(ran.result.outputCut);
    // Every byte kept is the program's own, so the cut is told by outputCut alone and no marker is
    // mixed into the output.
    EXPECT_EQ(ran.result.output.count('a'), CommandRunner::kOutputCap);
}

// A runner that goes (the service stops) ends every program still running, and all it
// started, within a few seconds; no answer comes after it.
TEST(RunnerEnd, AStopEndsWhatStillRunsWithinSeconds) {
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    bool answered = false;
    // Held by pointer so that the test chooses the moment the runner goes, while dir and answered,
    // which the program and the callback use, live on.
    auto runner = std::make_unique<LinuxCommandRunner>();
    runner->Run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("setsid -f sh -c 'echo $$ >> %1; exec sleep 1000'; "
                                "echo $$ >> %1; exec sleep 1000")
                     .arg(pids)},
                Me(), 1000s, [&](const CommandRunner::Result&) { answered = true; });
    // Both must be running before the runner goes, or the stop would have less to end than the
    // test claims. The 1000 s time-out can't be what ends them.
    ASSERT_TRUE(WaitFor([&] { return PidsIn(pids).size() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    runner.reset();
    // Destroying the runner blocks while it ends the programs; the 2 s on top of its own limit are
    // slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              LinuxCommandRunner::kStopWait + std::chrono::seconds(2));
    for (const pid_t pid : PidsIn(pids)) {
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 10s)) << pid;
    }
    // Gives an answer still queued in the event loop its chance to arrive, so that false means
    // none was sent and not merely that none was handled yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(Probes, AFilesAgeTheLoadAndTheMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("miner.log"));
    LinuxHealthProbes probes;
    const Result<QDateTime> missing = probes.ModifiedAt(path);
    EXPECT_FALSE(missing.Ok());
    EXPECT_TRUE(missing.Why().contains(QStringLiteral("No such file")))
        << missing.Why().toStdString();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Ten minutes old.
    const timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    // The first entry is the access time, the second the modification time, which is the one the
    // probe reports.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    const auto modified = probes.ModifiedAt(path);
    ASSERT_TRUE(modified.Ok());
    // The 5 s of tolerance cover the time since the stamp was set and the rounding to whole
    // seconds.
    EXPECT_NEAR(double(modified->secsTo(QDateTime::currentDateTime())), 600.0, 5.0);
    const auto loads = probes.Loads();
    ASSERT_TRUE(loads.Ok()) << loads.Why().toStdString();
    EXPECT_GE(loads->one, 0.0);
    EXPECT_GE(loads->five, 0.0);
    EXPECT_GE(loads->fifteen, 0.0);
    const auto available = probes.MemAvailable();
    ASSERT_TRUE(available.Ok()) << available.Why().toStdString();
    EXPECT_GT(*available, 1 << 20);
}

// hwmon as sysfs lays it out: a chip's folder with its name and inputs in millidegrees. Two
// GPUs of one name read as the hotter; a path reads that file; what can't be read says why.
TEST(Probes, TemperatureFromHwmonOrAPath) {
    QTemporaryDir dir;
    // Has to return nothing, because a failing ASSERT_TRUE returns without a value. The file
    // closes, and so is written out, as the lambda ends.
    const auto put = [&](const QString& rel, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).absolutePath());
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    put(QStringLiteral("hwmon0/name"), "k10temp\n");
    put(QStringLiteral("hwmon0/temp1_input"), "97000\n");
    put(QStringLiteral("hwmon1/name"), "amdgpu\n");
    put(QStringLiteral("hwmon1/temp1_input"), "61000\n");
    put(QStringLiteral("hwmon2/name"), "amdgpu\n");
    put(QStringLiteral("hwmon2/temp1_input"), "88500\n");
    put(QStringLiteral("hwmon2/temp2_input"), "garbage\n");
    LinuxHealthProbes probes(dir.path());
    // where has two uses: with a temperature it is the end of the place reported, without one it
    // is a part of the reason.
    struct Case {
        const char* sensor;
        std::optional<double> celsius;
        const char* where;
    };
    // For "amdgpu temp1" the chips give 61000 and 88500, that is 61.0 and 88.5, so the hotter
    // hwmon2 is named. The short name and the full file name must agree. temp2 exists only as text
    // that isn't a number, while temp3 exists nowhere, and the two get different reasons.
    const Case cases[] = {
        {"amdgpu temp1", 88.5, "hwmon2"},
        {"amdgpu temp1_input", 88.5, "hwmon2"},
        {"k10temp temp1", 97.0, "hwmon0"},
        {"nvidia temp1", {}, "no hwmon chip named nvidia"},
        {"amdgpu temp2", {}, "holds no temperature"},
        {"amdgpu temp3", {}, "temp3_input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensor);
        const auto r = probes.Temperature(QString::fromLatin1(c.sensor));
        const QString& why = r.Why();
        ASSERT_EQ(r.Ok(), c.celsius.has_value()) << why.toStdString();
        if (r) {
            EXPECT_DOUBLE_EQ(r->celsius, *c.celsius);
            EXPECT_TRUE(r->where.endsWith(QLatin1String(c.where))) << r->where.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.where))) << why.toStdString();
        }
    }
    // A path takes exactly that file: 61.0, although the other chip of the same name is hotter.
    const auto byPath = probes.Temperature(dir.filePath(QStringLiteral("hwmon1/temp1_input")));
    ASSERT_TRUE(byPath.Ok()) << byPath.Why().toStdString();
    EXPECT_DOUBLE_EQ(byPath->celsius, 61.0);
}

// A pidfile's process: running (this one), gone (a child that ended), or no id at all.
TEST(Probes, APidfilesProcess) {
    QTemporaryDir dir;
    const auto pidfile = [&](const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("miner.pid"));
        QFile f(path);
        // EXPECT and not ASSERT, since this lambda returns a value. Each call overwrites the same
        // file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    };
    // The child leaves through _exit, which skips exit handlers and buffered output inherited from
    // the test program.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    // Collecting the status removes the zombie; until then the pid would still have an entry in
    // /proc.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    LinuxHealthProbes probes;
    struct Case {
        QByteArray text;
        std::optional<qint64> pid;
        const char* why;
    };
    // Process 1 does exist, yet "1" is refused with the same reason as a file without a number.
    // The empty why of the first row is contained in whatever text a success gives.
    const Case cases[] = {
        {QByteArray::number(::getpid()) + "\n", ::getpid(), ""},
        {QByteArray::number(gone) + "\n", {}, "doesn't run"},
        {"miner\n", {}, "holds no process id"},
        {"1\n", {}, "holds no process id"},
        {"", {}, "holds no process id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Result<qint64> found = probes.PidfileProcess(pidfile(c.text));
        // A failure becomes an empty optional, so one comparison covers both the found and the
        // refused rows.
        EXPECT_EQ(found.Optional(), c.pid);
        EXPECT_TRUE(found.Why().contains(QLatin1String(c.why))) << found.Why().toStdString();
    }
    const Result<qint64> none = probes.PidfileProcess(dir.filePath(QStringLiteral("none.pid")));
    EXPECT_FALSE(none.Ok());
    EXPECT_TRUE(none.Why().contains(QLatin1String("none.pid"))) << none.Why().toStdString();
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
    // The owner to insist on is a parameter, so the test can use its own files without being root.
    const unsigned me = ::geteuid();
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    const Result<QByteArray> read = ChecksFile::Read(path, me);
    ASSERT_TRUE(read.Ok()) << read.Why().toStdString();
    EXPECT_EQ(*read, QByteArray("[load]\nmax-load-5=4\n"));
    struct Refusal {
        mode_t mode;
        QString path;
        unsigned owner;
        const char* why;
    };
    // Each row breaks one rule. 0646 has the write bit for others and 0664 the one for the group.
    // With 0600 the mode is fine, so me + 1 fails on the owner alone, and the folder fails on its
    // kind.
    const Refusal refusals[] = {
        {0646, path, me, "writable by others (mode 0646)"},
        {0664, path, me, "writable by its group"},
        {0600, path, me + 1, "not by root"},
        {0600, dir.path(), me, "not a regular file"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        ASSERT_EQ(::chmod(name.constData(), r.mode), 0);
        const Result<QByteArray> refused = ChecksFile::Read(r.path, r.owner);
        EXPECT_FALSE(refused.Ok());
        // ENOENT is kept for a file that isn't there, so a caller can tell an absent file from a
        // refused one.
        EXPECT_NE(refused.Error(), ENOENT);
        EXPECT_TRUE(refused.Why().contains(QLatin1String(r.why))) << refused.Why().toStdString();
    }
    const Result<QByteArray> missing = ChecksFile::Read(path + QStringLiteral(".none"), me);
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error(), ENOENT);
}

} // namespace

// The load-time look at users and programs, on this machine's own.
TEST(ChecksSystemOfLinux, UsersAndExecutableFiles) {
    LinuxChecksSystem system;
    for (const QString& user : {QStringLiteral("root"), Me()}) {
        const Outcome there = system.UserExists(user);
        EXPECT_TRUE(there.Ok()) << there.Why().toStdString();
    }
    const Outcome missing = system.UserExists(QStringLiteral("no-such-user-hg"));
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Why(), QStringLiteral("no such user"));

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
    // No reason means the path must pass. The link shows that symbolic links are followed to their
    // target, and plain was created without an execute bit. A folder may well have execute bits,
    // so its kind has to be checked as well as its mode.
    const Case cases[] = {
        {QStringLiteral("/bin/true"), nullptr},
        {link, nullptr},
        {plain, "not executable"},
        {dir.path(), "not a regular file"},
        {QStringLiteral("/dev/null"), "not a regular file"},
        {dir.filePath(QStringLiteral("gone")), "No such file"},
    };
    for (const Case& c : cases) {
        const Outcome runnable = system.Runnable(c.path);
        EXPECT_EQ(runnable.Ok(), c.why == nullptr) << c.path.toStdString();
        if (c.why != nullptr) {
            EXPECT_TRUE(runnable.Why().contains(QLatin1String(c.why)))
                << c.path.toStdString() << " -> " << runnable.Why().toStdString();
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
    // Kept in a variable so that a child still running can be killed before the failure is
    // reported, and doesn't sleep on for 1000 s after the tests.
    const bool gone = WaitFor([&] {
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
