// The metrics file's writer: whole files only, mode 0644, written at start, after changes and
// periodically, a refused path told once and got over, hangguard_up 0 as the last write; and
// the alert rules as promtool reads them.
#include "metrics/MetricsFile.h"
#include "metrics/MetricsFormat.h"

#include "PrometheusTools.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    QDeadlineTimer deadline(timeout);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MetricsSnapshot Figures(int adapters) {
    MetricsSnapshot s;
    s.version = QStringLiteral("3.5.2.0");
    s.displayAdapters = adapters;
    return s;
}

class MetricsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    int adapters = 1;
    QString Path() const { return dir.filePath(QStringLiteral("hangguard.prom")); }
    MetricsFile::Source Source() {
        return [this] { return Figures(adapters); };
    }
};

TEST_F(MetricsFileTest, StartWritesTheFiguresWithMode0644WhateverTheUmask) {
    const mode_t old = umask(077);
    MetricsFile file(Path(), Source());
    file.Start();
    umask(old);
    const QByteArray text = Read(Path());
    EXPECT_EQ(text, FormatMetrics(Figures(1)));
    EXPECT_TRUE(text.startsWith("# HELP hangguard_up"));
    EXPECT_TRUE(text.contains("\nhangguard_up 1\n"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("hangguard.prom")});
}

TEST_F(MetricsFileTest, EveryWriteReplacesTheWholeFileByRename) {
    MetricsFile file(Path(), Source());
    file.Start();
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &before), 0);
    adapters = 2;
    ASSERT_TRUE(file.WriteNow());
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(2)));
}

TEST_F(MetricsFileTest, AReaderNeverSeesHalfAFile) {
    MetricsFile file(Path(), [this] {
        MetricsSnapshot s = Figures(adapters);
        // Texts of different lengths, so that a torn read would show.
        for (int i = 0; i < adapters % 7; ++i) {
            s.ping.push_back({QStringLiteral("host-%1.example").arg(i), i % 2 == 0});
        }
        return s;
    });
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
    while (reads < 50 && !deadline.hasExpired()) {
        adapters = reads % 11;
        file.WriteNow();
    }
    stop = true;
    reader.join();
    EXPECT_GE(reads.load(), 50);
    EXPECT_EQ(torn.load(), 0) << "of " << reads << " reads";
}

TEST_F(MetricsFileTest, AChangeIsWrittenSoonAndABurstOnce) {
    MetricsFile file(Path(), Source(), nullptr, 1h);
    file.Start();
    const int started = file.Writes();
    adapters = 3;
    for (int i = 0; i < 20; ++i) {
        file.Changed();
    }
    ASSERT_TRUE(WaitUntil([&] { return file.Writes() > started; }));
    EXPECT_EQ(Read(Path()), FormatMetrics(Figures(3)));
    // Let a few more debounce intervals pass: the burst gave one write.
    QDeadlineTimer wait(MetricsFile::kDebounce * 5);
    while (!wait.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_EQ(file.Writes(), started + 1);
}

TEST_F(MetricsFileTest, TheFileIsWrittenAgainWithoutAnyChange) {
    MetricsFile file(Path(), Source(), nullptr, 200ms);
    file.Start();
    const int started = file.Writes();
    EXPECT_TRUE(WaitUntil([&] { return file.Writes() >= started + 3; }))
        << "the periodic write did not come";
}

TEST_F(MetricsFileTest, AnUnwritablePathIsToldOnceAndGotOver) {
    LogCapture log;
    const QString folder = dir.filePath(QStringLiteral("not-yet"));
    const QString path = folder + QStringLiteral("/hangguard.prom");
    MetricsFile file(path, Source(), nullptr, 1h);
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
    EXPECT_FALSE(file.WriteNow());
    EXPECT_FALSE(file.WriteNow());
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("cannot be written")}),
              2)
        << log.Dump().toStdString();
}

TEST_F(MetricsFileTest, APathThatIsAFolderIsRefusedWithoutHarm) {
    LogCapture log;
    MetricsFile file(dir.path(), Source(), nullptr, 1h);
    file.Start();
    EXPECT_TRUE(file.Failing());
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.metrics"), {QStringLiteral("cannot be written")}),
              1);
}

TEST_F(MetricsFileTest, StopWritesUpZeroAsTheLastThing) {
    {
        MetricsFile file(Path(), Source(), nullptr, 100ms);
        file.Start();
        file.Stop();
        const QByteArray last = Read(Path());
        EXPECT_TRUE(last.contains("\nhangguard_up 0\n")) << last.toStdString();
        EXPECT_FALSE(last.contains("\nhangguard_up 1\n"));
        EXPECT_TRUE(last.contains("\nhangguard_display_adapters 1\n")) << "the last figures stay";
        // Nothing after the stop: no periodic write, no change, no second stop.
        const int writes = file.Writes();
        adapters = 5;
        file.Changed();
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
        MetricsFile file(Path(), Source());
        file.Start();
        EXPECT_TRUE(Read(Path()).contains("\nhangguard_up 1\n"));
    }
    EXPECT_TRUE(Read(Path()).contains("\nhangguard_up 0\n"));
}

TEST_F(MetricsFileTest, PingResultsAreShownPerHost) {
    MetricsFile file(Path(), Source(), nullptr, 1h);
    file.Start();
    file.SetPingResult(QStringLiteral("debian.org"), true);
    file.SetPingResult(QStringLiteral("10.0.0.1"), false);
    file.SetPingResult(QStringLiteral("debian.org"), false);
    ASSERT_TRUE(WaitUntil([&] { return Read(Path()).contains("hangguard_ping_up"); }));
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
    MetricsFile file(Path(), [] {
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

TEST(AlertRules, PromtoolAcceptsTheRulesAndTheirTestsPass) {
    const QString promtool = prom::Find(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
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
