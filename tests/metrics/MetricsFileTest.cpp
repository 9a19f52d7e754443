// The metrics file's writer: whole files only, mode 0644, written at start, after changes and
// periodically, a refused path told once and got over, hangguard_up 0 as the last write; and
// the alert rules as promtool reads them.
#include "metrics/MetricsFile.h"
#include "support/WaitFor.h"
#include "metrics/MetricsFormat.h"
#include "platform/linux/metrics/LinuxMetricsTarget.h"

#include "PrometheusTools.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Most tests get their target here, with the constructor's default for the user who may own the
// folder beside root. The one test that names another user builds LinuxMetricsTarget itself.
std::unique_ptr<MetricsTarget> Target(const QString& path) {
    return std::make_unique<LinuxMetricsTarget>(path);
}

// A file that can't be opened gives the same empty array as an empty one. Content checks then fail
// instead of crashing, and the torn-read test counts a missing file as torn.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same number gives the same snapshot, so FormatMetrics(Figures(n)) is the exact text to
// expect after a write made while adapters was n, and whole files can be compared byte for byte.
MetricsSnapshot Figures(int adapters) {
    MetricsSnapshot s;
    s.version = QStringLiteral("3.5.2.0");
    // Given, so the text is known exactly; the writer's own start is the core's case.
    s.startTime = 1710490000;
    s.displayAdapters = adapters;
    return s;
}

class MetricsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The source reads this at each write, so a test changes the next text just by assigning it.
    // The writer isn't told: a test must still call WriteNow or WriteSoon, or wait for the period.
    int adapters = 1;
    QString Path() const { return dir.filePath(QStringLiteral("hangguard.prom")); }
    // The lambda keeps a pointer to the fixture, so a writer must not outlive it. The tests hold
    // their writers as locals, which go before the fixture does.
    MetricsFile::Source Source() {
        return [this] { return Figures(adapters); };
    }
};

TEST_F(MetricsFileTest, StartWritesTheFiguresWithMode0644WhateverTheUmask) {
    // A umask of 077 would cut a plain 0644 create down to 0600, so the exact mode shows that the
    // writer doesn't depend on it. The umask belongs to the whole process and is put back right
    // after Start.
    const mode_t old = umask(077);
    MetricsFile file(Target(Path()), Source());
    file.Start();
    umask(old);
    const QByteArray text = Read(Path());
    EXPECT_EQ(text, FormatMetrics(Figures(1)));
    EXPECT_TRUE(text.startsWith("# HELP hangguard_up"));
    EXPECT_TRUE(text.contains("\nhangguard_up 1\n"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &st), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, not just the nine
    // permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("hangguard.prom")});
}

TEST_F(MetricsFileTest, EveryWriteReplacesTheWholeFileByRename) {
    MetricsFile file(Target(Path()), Source());
    file.Start();
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &before), 0);
    adapters = 2;
    ASSERT_TRUE(file.WriteNow());
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &after), 0);
    // Writing in place keeps the inode. A temporary is made while the old file still holds its own
    // inode, so after a rename the two numbers must differ.
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(2)));
}

TEST_F(MetricsFileTest, AReaderNeverSeesHalfAFile) {
    MetricsFile file(Target(Path()), [this] {
        // The number of ping lines is adapters % 7: 6 adapters give six lines, the next write with
        // 7 gives none, so long and short texts follow each other. The reader thread never touches
        // adapters, which is why a plain int will do.
        MetricsSnapshot s = Figures(adapters);
        // Texts of different lengths, so that a torn read would show.
        for (int i = 0; i < adapters % 7; ++i) {
            s.ping.push_back({QStringLiteral("host-%1.example").arg(i), i % 2 == 0});
        }
        return s;
    });
    // The first file must be in place before the reader starts, as an empty read counts as torn.
    file.Start();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const QByteArray text = Read(Path());
            ++reads;
            // Every whole text ends with the countdown line or a ping line.
            if (text.isEmpty() || !text.endsWith('\n') ||
                !text.contains("hangguard_adapter_countdown_active 0\n")) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 500; ++i) {
        adapters = i;
        file.WriteNow();
    }
    // Reads while writes go on: at least a few, however slow the machine.
    QDeadlineTimer deadline(20s);
    // The 500 writes may be over before a slow reader has got going, so writing goes on until 50
    // reads are done or 20 seconds have passed. The check on the number of reads then tells a
    // timeout from a pass.
    while (reads < 50 && !deadline.hasExpired()) {
        adapters = reads % 11;
        file.WriteNow();
    }
    // The thread is stopped and joined before any check. An ASSERT that returned earlier would
    // destroy a joinable std::thread, which ends the process.
    stop = true;
    reader.join();
    EXPECT_GE(reads.load(), 50);
    EXPECT_EQ(torn.load(), 0) << "of " << reads << " reads";
}

TEST_F(MetricsFileTest, AChangeIsWrittenSoonAndABurstOnce) {
    // With a period of one hour the periodic write can't come during the test, so each write
    // counted after Start is due to WriteSoon.
    MetricsFile file(Target(Path()), Source(), nullptr, 1h);
    file.Start();
    const int started = file.Writes();
    adapters = 3;
    for (int i = 0; i < 20; ++i) {
        file.WriteSoon();
    }
    ASSERT_TRUE(WaitFor([&] { return file.Writes() > started; }));
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(3)));
    // Let a few more debounce intervals pass: the burst gave one write.
    QDeadlineTimer wait(MetricsFile::kDebounce * 5);
    // The event loop has to run during this wait: in a plain sleep no timer would fire, and a
    // second write still pending would go unnoticed.
    while (!wait.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_EQ(file.Writes(), started + 1);
}

TEST_F(MetricsFileTest, TheFileIsWrittenAgainWithoutAnyChange) {
    MetricsFile file(Target(Path()), Source(), nullptr, 200ms);
    file.Start();
    const int started = file.Writes();
    // Nothing calls WriteSoon or WriteNow here, so the writes can only come from the period. Three
    // of them, about 600 ms, show that it repeats and isn't a single delayed write.
    EXPECT_TRUE(WaitFor([&] { return file.Writes() >= started + 3; }))
        << "the periodic write did not come";
}

TEST_F(MetricsFileTest, AnUnwritablePathIsToldOnceAndGotOver) {
    LogCapture log;
    const QString folder = dir.filePath(QStringLiteral("not-yet"));
    const QString path = folder + QStringLiteral("/hangguard.prom");
    MetricsFile file(Target(path), Source(), nullptr, 1h);
    // The folder doesn't exist yet, so the write made by Start is already the first failure. With
    // the five below that makes six failed writes for one message.
    file.Start();
    EXPECT_TRUE(file.Failing());
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(file.WriteNow());
    }
    EXPECT_EQ(
        log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("cannot be written"), path}),
        1)
        << log.Dump().toStdString();

    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(file.WriteNow());
    EXPECT_FALSE(file.Failing());
    EXPECT_EQ(Read(path), FormatMetrics(Figures(1)));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("written again")}), 1);

    // A new run of failures is told again, once.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The log still holds the message of the first run of failures, so the total expected below is
    // 2: one for each run, though this run fails twice.
    EXPECT_FALSE(file.WriteNow());
    EXPECT_FALSE(file.WriteNow());
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("cannot be written")}),
              2)
        << log.Dump().toStdString();
}

TEST_F(MetricsFileTest, APathThatIsAFolderIsRefusedWithoutHarm) {
    LogCapture log;
    // The target is the temporary folder itself, so a rename over it or a removal would hit a
    // folder that must stay.
    MetricsFile file(Target(dir.path()), Source(), nullptr, 1h);
    file.Start();
    EXPECT_TRUE(file.Failing());
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("cannot be written")}),
              1);
}

TEST_F(MetricsFileTest, StopWritesUpZeroAsTheLastThing) {
    {
        MetricsFile file(Target(Path()), Source(), nullptr, 100ms);
        file.Start();
        file.Stop();
        const QByteArray last = Read(Path());
        EXPECT_TRUE(last.contains("\nhangguard_up 0\n")) << last.toStdString();
        EXPECT_FALSE(last.contains("\nhangguard_up 1\n"));
        EXPECT_TRUE(last.contains("\nhangguard_display_adapters 1\n")) << "the last figures stay";
        // Nothing after the stop: no periodic write, no change, no second stop.
        const int writes = file.Writes();
        adapters = 5;
        file.WriteSoon();
        file.Stop();
        QDeadlineTimer wait(500ms);
        while (!wait.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            10);
        }
        EXPECT_EQ(file.Writes(), writes);
        EXPECT_EQ(Read(Path()), last);
    }
    {
        // Destroyed while running: it stops first.
        MetricsFile file(Target(Path()), Source());
        file.Start();
        EXPECT_TRUE(Read(Path()).contains("\nhangguard_up 1\n"));
    }
    // Read only after the scope has closed, so the 0 must come from the destructor: this block
    // never calls Stop.
    EXPECT_TRUE(Read(Path()).contains("\nhangguard_up 0\n"));
}

TEST_F(MetricsFileTest, PingResultsAreShownPerHost) {
    MetricsFile file(Target(Path()), Source(), nullptr, 1h);
    file.Start();
    file.SetPingResult(QStringLiteral("debian.org"), true);
    file.SetPingResult(QStringLiteral("10.0.0.1"), false);
    // The second result for debian.org replaces the first, so its value ends as 0 and not 1. The
    // period is an hour, so the results themselves must bring the write that is waited for below.
    file.SetPingResult(QStringLiteral("debian.org"), false);
    ASSERT_TRUE(WaitFor([&] { return Read(Path()).contains("hangguard_ping_up"); }));
    const QByteArray text = Read(Path());
    EXPECT_EQ(prom::SampleValue(text, QStringLiteral("hangguard_ping_up{host=\"debian.org\"}")),
              QStringLiteral("0"))
        << text.toStdString();
    EXPECT_EQ(prom::SampleValue(text, QStringLiteral("hangguard_ping_up{host=\"10.0.0.1\"}")),
              QStringLiteral("0"));
}

TEST_F(MetricsFileTest, PromtoolFindsTheFileClean) {
    const QString promtool = prom::Find(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    // This source fills in figures that Figures() leaves unset, so that promtool also sees the
    // series which appear only once a value is known.
    MetricsFile file(Target(Path()), [] {
        MetricsSnapshot s = Figures(2);
        s.watchdogs = 1;
        s.fed = {{QStringLiteral("/dev/hidraw0"), true}};
        s.heartbeatLastTimestamp = 1710499320;
        s.deviceCountdownSeconds = 120;
        s.deviceSoundEnabled = true;
        s.deviceFirmware = QStringLiteral("3");
        s.resets = 1;
        s.lastResetTimestamp = 1710490000;
        s.displayAdaptersBaseline = 2;
        s.adapterCountdownActive = true;
        s.adapterCountdownRemainingSeconds = 60;
        // A double quote, a backslash and a line feed are the three characters that the Prometheus
        // text format wants escaped in a label value. One left raw would break the line.
        s.ping = {{QStringLiteral("odd \"host\"\\\n"), true}};
        return s;
    });
    file.Start();
    const prom::Result r =
        prom::Run(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, Read(Path()));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.trimmed().isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.trimmed().isEmpty()) << r.err.toStdString();
}

// The service writes the file as root into the exporter's folder, which others may reach: what
// stands at the path must never send the write elsewhere, nor be replaced itself.
class PlantedPathTest : public MetricsFileTest {
protected:
    QTemporaryDir outside;
    // Looks at the path itself and doesn't follow a link, so a planted link is never mistaken for
    // its target. If the call fails, the test is marked as failed and the zeroed struct is
    // returned.
    struct stat Lstat(const QString& path) const {
        struct stat st {};
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    }
    // Whether a node like /dev/null could be made here (root, CAP_MKNOD).
    static bool MakeNullNode(const QString& path) {
        return mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    QStringList Entries() const {
        // QDir leaves out fifos, device nodes and dangling links unless System is given, and dot
        // files unless Hidden is. Without these flags a planted node or a leftover temporary would
        // be missed.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // Starts a writer on the path and expects it refused with the words given, once.
    void ExpectRefused(const QString& path, const QString& words) {
        // The capture is new for each call, so the count of 1 holds in loops over several cases.
        // The writer is destroyed before the caller looks at the path, so the last write it tries
        // on the way out is covered by the caller's checks as well.
        LogCapture log;
        MetricsFile file(Target(path), Source(), nullptr, 1h);
        file.Start();
        EXPECT_TRUE(file.Failing());
        EXPECT_FALSE(file.WriteNow());
        EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"),
                            {QStringLiteral("cannot be written"), words}),
                  1)
            << log.Dump().toStdString();
    }
};

TEST_F(PlantedPathTest, ALinkAtThePathIsNeitherFollowedNorReplaced) {
    const QString secret = outside.filePath(QStringLiteral("secret"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root only\n");
    }
    ASSERT_EQ(chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString node = outside.filePath(QStringLiteral("null"));
    // Making a node needs a privilege that an ordinary test run lacks. The device case is then
    // left out and the other two still run.
    const bool haveNode = MakeNullNode(node);
    const QString absent = outside.filePath(QStringLiteral("absent"));
    struct Case {
        const char* what;
        QString target;
    };
    std::vector<Case> cases = {{"a root-only file", secret}, {"a dangling link", absent}};
    if (haveNode) {
        cases.push_back({"a device node", node});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the link of the previous round, not what it points to. In the first round
        // there is nothing to remove, so the result isn't checked.
        QFile::remove(Path());
        ASSERT_TRUE(QFile::link(c.target, Path()));
        ExpectRefused(Path(), QStringLiteral("is a symbolic link"));
        EXPECT_TRUE(QFileInfo(Path()).isSymLink());
        EXPECT_EQ(QFileInfo(Path()).symLinkTarget(), c.target);
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("hangguard.prom")}) << "a temporary left";
    }
    EXPECT_EQ(Read(secret), QByteArray("root only\n"));
    EXPECT_EQ(Lstat(secret).st_mode & 07777, 0600u);
    // Opening the dangling link with create would have made this file, so its absence shows that
    // the link wasn't followed.
    EXPECT_FALSE(QFileInfo::exists(absent));
    if (haveNode) {
        EXPECT_TRUE(S_ISCHR(Lstat(node).st_mode));
        EXPECT_EQ(Lstat(node).st_rdev, makedev(1, 3));
    }
}

TEST_F(PlantedPathTest, AFolderAFifoOrADeviceNodeAtThePathIsLeftAsItIs) {
    struct Case {
        const char* what;
        // plant makes the object and says whether it could; still gets the result of Lstat and
        // tells whether the same kind of object stands there after the refusal.
        std::function<bool()> plant;
        std::function<bool(const struct stat&)> still;
        const char* words;
    };
    const QByteArray path = QFile::encodeName(Path());
    const std::vector<Case> cases = {
        {"a folder", [&] { return mkdir(path.constData(), 0755) == 0; },
         [](const struct stat& st) { return S_ISDIR(st.st_mode); }, "is a folder"},
        {"a fifo", [&] { return mkfifo(path.constData(), 0644) == 0; },
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }, "is a fifo"},
        {"a device node", [&] { return MakeNullNode(Path()); },
         [](const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); },
         "is a device node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant()) {
            std::cout << "note: " << c.what << " can't be made here: " << strerror(errno) << "\n";
            continue;
        }
        ExpectRefused(Path(), QString::fromLatin1(c.words));
        EXPECT_TRUE(c.still(Lstat(Path())));
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("hangguard.prom")}) << "a temporary left";
        // The C remove takes away an empty folder as well as a fifo or a node, so one call clears
        // the path for the next case. For the folder it also shows that nothing was written
        // inside.
        ASSERT_EQ(::remove(path.constData()), 0);
    }
}

TEST_F(PlantedPathTest, AFolderThatIsALinkIsRefused) {
    const QString link = dir.filePath(QStringLiteral("textfiles"));
    ASSERT_TRUE(QFile::link(outside.path(), link));
    // Here the link is the parent folder and the last name doesn't exist yet, so looking at the
    // file's own name alone would find nothing wrong.
    ExpectRefused(link + QStringLiteral("/hangguard.prom"),
                  QStringLiteral("the folder %1 is a symbolic link").arg(link));
    EXPECT_TRUE(QDir(outside.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Sticky or not: in a folder like /tmp another user may plant a file at our name first, which
// root can't replace there without CAP_FOWNER; its figures would stay after the service ends.
TEST_F(PlantedPathTest, AFolderAnyoneMayChangeIsRefusedStickyOrNot) {
    const QByteArray folder = QFile::encodeName(dir.path());
    // All four modes have the write bit for others (0002), with and without the sticky bit. 0773
    // and 01703 grant others write and search but no read, so a check for 0777 alone would miss
    // them.
    for (const mode_t mode : {0777, 01777, 0773, 01703}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(folder.constData(), mode), 0);
        // The mode is printed in octal, padded to four digits: 0777 gives "0777" and 01777 gives
        // "1777".
        ExpectRefused(Path(), QStringLiteral("may be written by anyone (mode %1)")
                                  .arg(uint(mode), 4, 8, QLatin1Char('0')));
        EXPECT_FALSE(QFileInfo::exists(Path()));
    }
    // Writable by its owner and group only: taken.
    ASSERT_EQ(chmod(folder.constData(), 0775), 0);
    MetricsFile file(Target(Path()), Source(), nullptr, 1h);
    file.Start();
    EXPECT_FALSE(file.Failing());
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(1)));
    ASSERT_EQ(chmod(folder.constData(), 0700), 0);
}

TEST_F(PlantedPathTest, AFolderOfAnotherUserIsRefusedButTheExportersIsNot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    // chown takes any number, so no account with this ID is needed.
    const uid_t stranger = 4242;
    ASSERT_EQ(chown(folder.constData(), stranger, stranger), 0);
    ExpectRefused(Path(), QStringLiteral("belongs to user 4242, neither root nor prometheus"));
    EXPECT_FALSE(QFileInfo::exists(Path()));

    // The exporter's user ("nobody" here, for any machine has it) may own the folder.
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // getpwnam returns storage that a later lookup may overwrite, so the IDs are used at once,
    // before a target is given a user name.
    ASSERT_EQ(chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    MetricsFile file(std::make_unique<LinuxMetricsTarget>(Path(), QStringLiteral("nobody")),
                     Source(), nullptr, 1h);
    file.Start();
    EXPECT_FALSE(file.Failing());
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(1)));
    ASSERT_EQ(chown(folder.constData(), 0, 0), 0);
}

TEST_F(PlantedPathTest, AFolderSwappedForALinkDuringTheWritesSendsNothingElsewhere) {
    // The textfile folder is renamed away and a link to another folder put in its place, over
    // and over, while the writer runs: every write lands in the real folder or is refused.
    const QString real = dir.filePath(QStringLiteral("textfiles"));
    const QString aside = dir.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().mkdir(real));
    const QString path = real + QStringLiteral("/hangguard.prom");
    MetricsFile file(Target(path), Source(), nullptr, 1h);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const QByteArray r = QFile::encodeName(real);
        const QByteArray a = QFile::encodeName(aside);
        const QByteArray victim = QFile::encodeName(outside.path());
        // Each round passes through three states: no folder, a link to the outside folder, the
        // real folder again. The rename back runs even if symlink failed, so every finished round
        // leaves the real folder in place for the checks after the join.
        while (!stop) {
            if (rename(r.constData(), a.constData()) == 0) {
                if (symlink(victim.constData(), r.constData()) == 0) {
                    std::this_thread::yield();
                    unlink(r.constData());
                }
                rename(a.constData(), r.constData());
                ++swaps;
            }
        }
    });
    int written = 0;
    QDeadlineTimer deadline(20s);
    // At least 2000 writes are tried, and more until there were 200 swaps and one write that
    // succeeded, for 20 seconds at most. Without these minimums the test could pass with no race
    // at all, or with every write refused.
    for (int i = 0; (i < 2000 || swaps < 200 || written == 0) && !deadline.hasExpired(); ++i) {
        written += file.WriteNow() ? 1 : 0;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(written, 0);
    EXPECT_GE(swaps.load(), 200);
    EXPECT_TRUE(QDir(outside.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "a write went through the link";
    // Writes refused halfway must not leave a temporary behind either, so the file is the only
    // entry.
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("hangguard.prom")});
}

TEST_F(PlantedPathTest, StartRemovesOnlyItsOwnLeftovers) {
    const auto make = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("left\n");
    };
    // Left by a write killed before its rename.
    make(QStringLiteral(".hangguard.prom.hangguard-a1B2c3"));
    make(QStringLiteral(".hangguard.prom.hangguard-ZZZZZZ"));
    // Anyone else's, or not the pattern.
    const QStringList kept = {
        QStringLiteral(".hangguard.prom.aB12cd"),
        QStringLiteral(".hangguard.prom.hangguard-a1B2"),
        QStringLiteral(".hangguard.prom.hangguard-a1B2c3d"),
        QStringLiteral(".other.prom.hangguard-a1B2c3"),
        QStringLiteral("hangguard.prom.hangguard-a1B2c3"),
        QStringLiteral("node.prom"),
    };
    // Each near miss differs in one thing: no "hangguard-" before the suffix, four or seven
    // characters instead of six, another file's name, or no leading dot. The last is simply an
    // unrelated file.
    for (const QString& name : kept) {
        make(name);
    }
    // A link with the pattern's name is no file of ours either.
    const QString link = QStringLiteral(".hangguard.prom.hangguard-LiNk00");
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(link)));
    LogCapture log;
    MetricsFile file(Target(Path()), Source(), nullptr, 1h);
    file.Start();
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("removed 2")}), 1)
        << log.Dump().toStdString();
    // Six kept files, the link and the new metrics file make eight entries. Both lists are sorted
    // the same way, as the order QDir gives need not match that of QStringList.
    QStringList expected = kept;
    expected << link << QStringLiteral("hangguard.prom");
    expected.sort();
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, expected);
}

TEST(AlertRules, PromtoolAcceptsTheRulesAndTheirTestsPass) {
    const QString promtool = prom::Find(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    // A missing promtool skips the test, but a missing source folder fails it: the rules would
    // otherwise go unchecked unnoticed.
    ASSERT_FALSE(source.isEmpty());
    const QString rules = source + QStringLiteral("/packaging/prometheus/hangguard-rules.yml");
    prom::Result r = prom::Run(promtool, {QStringLiteral("check"), QStringLiteral("rules"), rules});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("SUCCESS")) << r.out.toStdString();
    // Each alert fires on the series it is about and stays quiet on a healthy machine.
    r = prom::Run(promtool, {QStringLiteral("test"), QStringLiteral("rules"),
                             source + QStringLiteral("/tests/metrics/hangguard-rules.test.yml")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
}

} // namespace
