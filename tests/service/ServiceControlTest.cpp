// The console's commands beside the running service: the service, the watchdog's one writer,
// answers them over its socket. The service runs in-process on the real backends against an
// emulated watchdog; each command is the real hangguardd binary. Everything under
// /run/hangguard is this process's own (a private mount namespace with a tmpfs there).

// umockdev first: GLib's `signals` clashes with Qt's keyword macro.
#include "support/UmockdevWatchdog.h"
#include "support/WaitFor.h"
#include "fixtures/PciRig.h"

#include "FsyncGate.h"
#include "SimDevice.h"
#include "service/AnsweringWatchdog.h"
#include "core/ControlChannel.h"
#include "core/settings/SettingKeys.h"
#include "metrics/MetricsSnapshot.h"
#include "platform/linux/feeder/FeederLock.h"
#include "platform/linux/net/UnixControlSocket.h"
#include "platform_logind/LogindMock.h"
#include "service/CommandAnswer.h"
#include "service/Daemon.h"
#include "service/OneShot.h"
#include "support/CoreTestAccess.h"
#include "support/WaitFor.h"
#include "service/ServiceArgs.h"
#include "platform/linux/checks/HoldFile.h"
#include "platform/linux/checks/LinuxCommandRunner.h"
#include "platform/linux/checks/LinuxHealthProbes.h"
#include "service/ServiceControl.h"
#include "service/ServicePorts.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sched.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kCapMs{20000};
const QString kRun = QStringLiteral("/run/hangguard");

using Sim::Command;

// Set by main(): why this process has no /run/hangguard of its own, if it has none.
std::string g_noPrivateRun;

struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_noPrivateRun.empty()) {
            GTEST_SKIP() << g_noPrivateRun;
        }
        binary_ = qEnvironmentVariable("HG_SERVICE_BINARY");
        ASSERT_FALSE(binary_.isEmpty()) << "HG_SERVICE_BINARY names the hangguardd binary";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(logind_.Start()) << logind_.Error().toStdString();
        folder_ = dir_.path();
        // Nothing of another test's run is left in this process's own /run/hangguard.
        QDir(kRun).removeRecursively();
    }
    void TearDown() override {
        control_.reset();
        socket_.reset();
        daemon_.reset();
        platform_.reset();
        lock_.reset();
    }

    QString Ini() const { return folder_ + QStringLiteral("/HG.ini"); }
    void WriteIni(const QByteArray& text) {
        QFile f(Ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray ReadIni() const {
        QFile f(Ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The service as RunService builds it: the lock, the core, the socket and its answers.
    void StartService() {
        lock_ = std::make_unique<FeederLock>();
        const auto held = lock_->Hold();
        ASSERT_EQ(held, FeederLock::Holding::Held) << held.Why().toStdString();
        platform_ = std::make_unique<ServicePorts>(QStringLiteral("/usr/sbin/hangguardd"), folder_,
                                                   QString(), logind_.Address());
        daemon_ = std::make_unique<Daemon>(platform_->ports);
        socket_ = std::make_unique<UnixControlSocket>();
        const Outcome listening = socket_->Listen();
        ASSERT_TRUE(listening.Ok()) << listening.Why().toStdString();
        control_ = std::make_unique<ServiceControl>(daemon_->core(), platform_->clock, *socket_,
                                                    folder_, QCoreApplication::applicationPid());
        daemon_->UseHold(holdFile_);
        control_->SetHold(daemon_->hold());
        if (checksText_) {
            daemon_->UseChecksFile(
                QStringLiteral("checks.conf"),
                [this]() -> Result<ChecksConfig> {
                    QString error;
                    auto config = ParseChecksConfig(*checksText_, &error);
                    if (!config) {
                        return Fail(QStringLiteral("checks.conf: ") + error);
                    }
                    return std::move(*config);
                },
                probes_, runner_);
            control_->SetChecks(daemon_.get());
        }
        daemon_->Start();
    }
    Core& core() { return daemon_->core(); }
    // The reset count the metrics file would export now.
    std::optional<int> ExportedResets() { return SnapshotOf(core(), {}).resets; }

    // The binary, as an admin runs it, while this process's loop goes on serving it. `shell`
    // runs before it (a umask, say).
    Ran Command(const QStringList& words, const QString& config = QString(),
                const QString& shell = QString()) {
        QProcess p;
        QStringList args{QStringLiteral("--config"), config.isEmpty() ? Ini() : config};
        args += words;
        p.setProgram(QStringLiteral("/bin/sh"));
        p.setArguments(QStringList{QStringLiteral("-c"),
                                   (shell.isEmpty() ? QStringLiteral(":") : shell) +
                                       QStringLiteral("; exec \"$0\" \"$@\""),
                                   binary_} +
                       args);
        p.start();
        const bool done = WaitFor([&] { return p.state() == QProcess::NotRunning; }, kCapMs);
        if (!done) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
    }

    // A watchdog with two resets in its list, the service fed from it and holding the list.
    void ServiceWithTwoResets(Watchdog& dog) {
        Sim::DeviceState s;
        s.countdown = 4;
        s.records = {{24, 3, 5, 14, 7}, {24, 3, 6, 1, 2}};
        dog.Set(s);
        StartService();
        ASSERT_TRUE(WaitFor(
            [&] { return ExportedResets() == 2 && dog.Count(Command::Heartbeat) >= 2; }, kCapMs))
            << "resets " << ExportedResets().value_or(-1);
    }

    UmockdevBed bed_;
    QTemporaryDir dir_;
    LogindMock logind_;
    QString binary_;
    QString folder_;
    std::unique_ptr<FeederLock> lock_;
    std::unique_ptr<ServicePorts> platform_;
    std::unique_ptr<Daemon> daemon_;
    std::unique_ptr<UnixControlSocket> socket_;
    std::unique_ptr<ServiceControl> control_;
    HoldFile holdFile_{dir_.filePath(QStringLiteral("hold"))};
    // Set: the service reads its checks from this text, as from checks.conf.
    std::optional<QByteArray> checksText_;
    LinuxHealthProbes probes_;
    LinuxCommandRunner runner_;
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(ServiceControlTest, StatusBesideTheServiceIsToldByItAndCountsNothingTwice) {
    Watchdog dog(bed_, 0);
    ServiceWithTwoResets(dog);
    const int settingsAsked = dog.Count(Command::RequestSettings);
    const int listAsked = dog.Count(Command::RequestStatistics);

    const Ran r = Command({QStringLiteral("status")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "service: running since ");
    EXPECT_HAS(r.out, "pid " + std::to_string(QCoreApplication::applicationPid()));
    EXPECT_HAS(r.out, "settings file: " + Ini().toStdString() + "\n");
    EXPECT_HAS(r.out, "watchdogs found: 1\n  HID HANGGUARD (fed)\n");
    EXPECT_HAS(r.out, "device: /dev/hidraw0");
    EXPECT_HAS(r.out, "firmware: 3\n");
    EXPECT_HAS(r.out, "countdown: 5 minutes");
    // Each reset by the watchdog's clock, in ISO 8601.
    EXPECT_HAS(r.out, "resets: 2\n  2024-03-05T14:07\n  2024-03-06T01:02\n");
    EXPECT_HAS(r.out, "watch-adapters: off");

    // The command asked the service only: the watchdog heard no request from it, and the
    // service's list (and the count it exports) is what it was.
    EXPECT_EQ(dog.Count(Command::RequestSettings), settingsAsked);
    EXPECT_EQ(dog.Count(Command::RequestStatistics), listAsked);
    const int beats = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= beats + 3; }, kCapMs));
    EXPECT_EQ(ExportedResets(), 2);
    EXPECT_EQ(CoreTestAccess::Device(core()).ResetRecords().size(), 2u);
}

TEST_F(ServiceControlTest, ClearStatisticsThroughTheServiceZeroesItsCountAtOnce) {
    Watchdog dog(bed_, 0);
    ServiceWithTwoResets(dog);

    const Ran r = Command({QStringLiteral("clear-statistics")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "reset list cleared on /dev/hidraw0");
    EXPECT_EQ(ExportedResets(), 0);
    EXPECT_TRUE(dog.State().records.empty());
    EXPECT_EQ(dog.Count(Command::ClearStatistics), 1);

    const Ran status = Command({QStringLiteral("status")});
    EXPECT_HAS(status.out, "resets: 0\n");
}

TEST_F(ServiceControlTest, TheWatchdogsSettingsGoThroughTheService) {
    Watchdog dog(bed_, 0);
    ServiceWithTwoResets(dog);

    Ran r = Command({QStringLiteral("set"), QStringLiteral("countdown"), QStringLiteral("7")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "countdown set to 7 minutes on /dev/hidraw0");
    EXPECT_EQ(dog.State().countdown, 6);
    r = Command({QStringLiteral("set"), QStringLiteral("sound"), QStringLiteral("on")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(dog.State().sound);
    r = Command({QStringLiteral("status")});
    EXPECT_HAS(r.out, "countdown: 7 minutes");
    EXPECT_HAS(r.out, "sound: on");
    // Asking for the settings again brought no second copy of the list.
    EXPECT_EQ(ExportedResets(), 2);
}

TEST_F(ServiceControlTest, OptionsSetThroughTheServiceHoldAtOnceAndAreSaved) {
    Watchdog dog(bed_, 0);
    StartService();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    struct Case {
        QStringList words;
        const char* section;
        const char* value;
        std::function<bool(const Options&)> held;
        const char* shown;
    };
    const Case cases[] = {
        {{"set", "watch-adapters", "on"},
         "CH_Card",
         "1",
         [](const Options& o) { return o.watchAdapters; },
         "watch-adapters: on"},
        {{"set", "reboot", "on"},
         "To_restart_the_PC_programmatically",
         "1",
         [](const Options& o) { return o.rebootByProgram; },
         "reboot: on"},
        {{"set", "use-watchdog-in-reboot", "on"},
         "To_use_HG_in_the_process_of_rebooting_the_PC",
         "1",
         [](const Options& o) { return o.useHgInReboot; },
         "use-watchdog-in-reboot: on"},
        {{"set", "adapter-countdown", "5"},
         "CH_RESTART_ACTION_DEFINITION",
         "3",
         [](const Options& o) { return o.countdownChoice == 3; },
         "adapter-countdown: 5 minutes"},
        {{"set", "watch-adapters", "off"},
         "CH_Card",
         "0",
         [](const Options& o) { return !o.watchAdapters; },
         "watch-adapters: off"},
        {{"set", "adapter-countdown", "10"},
         "CH_RESTART_ACTION_DEFINITION",
         "8",
         [](const Options& o) { return o.countdownChoice == 8; },
         "adapter-countdown: 10 minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Ran r = Command(c.words);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_HAS(r.out, "the service holds it now");
        EXPECT_TRUE(c.held(core().CurrentOptions()));
        EXPECT_TRUE(ReadIni().contains(QByteArray("[") + c.section + "]\nCheckboxVal=" + c.value))
            << ReadIni().toStdString();
        EXPECT_HAS(Command({QStringLiteral("status")}).out, c.shown);
    }
}

// A command started beside the service, answered while this process's loop goes on.
struct Pending {
    explicit Pending(const QString& binary, const QStringList& args) { p.start(binary, args); }
    ~Pending() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    bool Running() const { return p.state() != QProcess::NotRunning; }
    QProcess p;
};

// HG.ini's flush stops answering while options are set: the heartbeat goes on, each answer
// waits for its write, and the writes are made in order once the flush answers.
TEST_F(ServiceControlTest, ASetWhileTheFlushHangsLeavesTheHeartbeatAndAnswersAfterTheWrite) {
    Watchdog dog(bed_, 0);
    StartService();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    fsyncgate::Set(fsyncgate::Mode::Hold);
    const QStringList config{QStringLiteral("--config"), Ini(), QStringLiteral("set")};
    Pending first(binary_,
                  config + QStringList{QStringLiteral("watch-adapters"), QStringLiteral("on")});
    ASSERT_TRUE(WaitFor([] { return fsyncgate::Waiting() >= 1; }, kCapMs))
        << "the write never reached its flush";
    EXPECT_TRUE(core().CurrentOptions().watchAdapters) << "the option holds at once";
    Pending second(binary_, config + QStringList{QStringLiteral("reboot"), QStringLiteral("on")});
    // Past SettingsWrites::kSlow: three seconds of beats while the flush hangs.
    const int beats = dog.Count(Command::Heartbeat);
    EXPECT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= beats + 6; }, kCapMs))
        << "the heartbeat waited for the write";
    EXPECT_TRUE(first.Running()) << "answered before its write ended";
    EXPECT_TRUE(second.Running()) << "answered before the write ahead of it ended";
    EXPECT_FALSE(ReadIni().contains("[CH_Card]\nCheckboxVal=1"));

    fsyncgate::Set(fsyncgate::Mode::Open);
    ASSERT_TRUE(WaitFor([&] { return !first.Running() && !second.Running(); }, kCapMs));
    for (Pending* done : {&first, &second}) {
        EXPECT_EQ(done->p.exitCode(), 0) << done->p.readAllStandardError().toStdString();
        EXPECT_TRUE(done->p.readAllStandardOutput().contains("the service holds it now"));
    }
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(ini.contains("[CH_Card]\nCheckboxVal=1")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("[To_restart_the_PC_programmatically]\nCheckboxVal=1"))
        << ini.toStdString();
}

// A write the file system refuses is answered with its error; the service holds the option.
TEST_F(ServiceControlTest, ARefusedWriteIsAnsweredWithItsError) {
    Watchdog dog(bed_, 0);
    StartService();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    fsyncgate::Set(fsyncgate::Mode::Fail);
    const Ran refused =
        Command({QStringLiteral("set"), QStringLiteral("reboot"), QStringLiteral("on")});
    fsyncgate::Set(fsyncgate::Mode::Open);
    EXPECT_EQ(refused.code, ServiceExit::kError) << refused.out;
    EXPECT_HAS(refused.err, "hangguardd: Unable to write to " + Ini().toStdString());
    EXPECT_EQ(refused.out.find("the service holds it now"), std::string::npos) << refused.out;
    EXPECT_TRUE(core().CurrentOptions().rebootByProgram);
    EXPECT_FALSE(ReadIni().contains("[To_restart_the_PC_programmatically]\nCheckboxVal=1"));

    // The next write is made as usual.
    const Ran next =
        Command({QStringLiteral("set"), QStringLiteral("watch-adapters"), QStringLiteral("on")});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(ReadIni().contains("[CH_Card]\nCheckboxVal=1")) << ReadIni().toStdString();
}

TEST_F(ServiceControlTest, SaveBaselineThroughTheServiceMakesTheMissingFolder) {
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            AddPciDevice(bed_.get(), {RigSlot(n), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    }
    folder_ = dir_.path() + QStringLiteral("/etc/hangguard");
    StartService();
    const Ran r = Command({QStringLiteral("save-baseline")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "baseline saved: 2 display adapters");
    EXPECT_HAS(r.out, "(" + Ini().toStdString() + ")");
    EXPECT_EQ(core().Baseline().count, 2);
    EXPECT_TRUE(ReadIni().contains("[Video_card]\nCheckboxVal=2")) << ReadIni().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ServiceControlTest, WithoutAServiceTheCommandsWorkAlone) {
    Watchdog dog(bed_, 0);
    Sim::DeviceState s;
    s.records = {{24, 3, 5, 14, 7}};
    dog.Set(s);
    // A former run's socket that nobody listens on any more.
    {
        ASSERT_TRUE(QDir().mkpath(kRun));
        UnixControlSocket former;
        ASSERT_TRUE(former.Listen().Ok());
        ASSERT_EQ(::link(QFile::encodeName(former.Path()).constData(),
                         QFile::encodeName(kRun + "/kept.sock").constData()),
                  0);
    }
    ASSERT_TRUE(QFile::rename(kRun + "/kept.sock", kRun + "/hangguardd.sock"));

    Ran r = Command({QStringLiteral("status")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "service: not running");
    EXPECT_HAS(r.out, "resets: 1\n");
    EXPECT_HAS(r.out, "  HID HANGGUARD (asked)\n");
    EXPECT_GE(dog.Count(Command::RequestStatistics), 1);

    r = Command({QStringLiteral("set"), QStringLiteral("reboot"), QStringLiteral("on")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "reboot: on (saved in " + Ini().toStdString() + ";");
    EXPECT_TRUE(ReadIni().contains("[To_restart_the_PC_programmatically]\nCheckboxVal=1"));
    EXPECT_HAS(Command({QStringLiteral("status")}).out, "  reboot: on\n");
}

// A service that feeds (its lock is held) but can't be asked: the command fails rather than
// open the watchdog beside it.
TEST_F(ServiceControlTest, AServiceThatCantBeAskedIsNeverBypassed) {
    Watchdog dog(bed_, 0);
    FeederLock lock;
    ASSERT_EQ(lock.Hold(), FeederLock::Holding::Held);
    const Ran r = Command({QStringLiteral("clear-statistics")});
    EXPECT_EQ(r.code, ServiceExit::kError);
    EXPECT_HAS(r.err, "the running service can't be asked at /run/hangguard/hangguardd.sock");
    EXPECT_EQ(dog.Count(Command::ClearStatistics), 0);
    EXPECT_EQ(dog.Count(Command::RequestSettings), 0);
}

// One-shots on a fresh machine: the settings folder is made, with its mode whatever the umask,
// and no link that root didn't make is followed on the way.
TEST_F(ServiceControlTest, ACommandMakesTheMissingSettingsFolderSafely) {
    const QString fresh = dir_.path() + QStringLiteral("/etc/hangguard");
    Ran r = Command({QStringLiteral("set"), QStringLiteral("watch-adapters"), QStringLiteral("on")},
                    fresh + QStringLiteral("/HG.ini"), QStringLiteral("umask 077"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "(saved in " + fresh.toStdString() + "/HG.ini;");
    EXPECT_EQ(r.out.find("//"), std::string::npos) << r.out;
    for (const QString& made : {dir_.path() + QStringLiteral("/etc"), fresh}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << made.toStdString();
    }
    QFile written(fresh + QStringLiteral("/HG.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("[CH_Card]\nCheckboxVal=1"));

    // A link planted by another user: refused, nothing written where it points.
    const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QByteArray planted = QFile::encodeName(dir_.path() + QStringLiteral("/planted"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), planted.constData()), 0);
    ASSERT_EQ(::lchown(planted.constData(), 65534, 65534), 0);
    r = Command({QStringLiteral("save-baseline")},
                QString::fromLocal8Bit(planted) + QStringLiteral("/hangguard/HG.ini"));
    EXPECT_EQ(r.code, ServiceExit::kError);
    EXPECT_HAS(r.err, "planted is a link that root did not make");
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/hangguard")));

    // Root's own link is the system's: followed.
    ASSERT_EQ(::lchown(planted.constData(), 0, 0), 0);
    r = Command({QStringLiteral("save-baseline")},
                QString::fromLocal8Bit(planted) + QStringLiteral("/hangguard/HG.ini"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/hangguard/HG.ini")));
}

// ---- the socket itself ----

// A peer of the socket; the loop goes on serving while it waits to be let in.
int Connect() {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", "/run/hangguard/hangguardd.sock");
    int error = 0;
    WaitFor(
        [&] {
            if (error == 0 || error == EAGAIN) {
                error = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? -1 : errno;
            }
            return error != EAGAIN;
        },
        kCapMs);
    if (error != -1) {
        ::close(fd);
        return -error;
    }
    return fd;
}

// What a peer hears: the answer, or nothing (closed) within the cap.
std::optional<QByteArray> Heard(int fd) {
    QByteArray buffer(ControlChannel::kMaxAnswer, '\0');
    enum { Waiting, Answered, Closed } heard = Waiting;
    WaitFor(
        [&] {
            if (heard == Waiting) {
                const ssize_t n =
                    ::recv(fd, buffer.data(), static_cast<size_t>(buffer.size()), MSG_DONTWAIT);
                if (n > 0) {
                    buffer.truncate(static_cast<int>(n));
                }
                heard = n > 0 ? Answered : n == 0 ? Closed : Waiting;
            }
            return heard != Waiting;
        },
        kCapMs);
    EXPECT_NE(heard, Waiting) << "the service neither answered nor let go";
    return heard == Answered ? std::optional<QByteArray>(buffer) : std::nullopt;
}

TEST_F(ServiceControlTest, OnlyRootMayAsk) {
    Watchdog dog(bed_, 0);
    StartService();
    struct stat st {};
    ASSERT_EQ(::stat("/run/hangguard/hangguardd.sock", &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A user who gets past the file's mode is still refused by the service itself.
    ASSERT_EQ(::chmod("/run/hangguard/hangguardd.sock", 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(3);
        }
        // Straight to the kernel: a child forked from threads must not enter umockdev's
        // wrappers, whose lock another thread may have held at the fork.
        const int fd = int(::syscall(SYS_socket, AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", "/run/hangguard/hangguardd.sock");
        if (::syscall(SYS_connect, fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::syscall(SYS_sendto, fd, "status\n", 7, MSG_NOSIGNAL, nullptr, 0) != 7) {
            ::_exit(4);
        }
        char reply[64];
        const long n = ::syscall(SYS_recvfrom, fd, reply, sizeof reply, 0, nullptr, nullptr);
        // Closed without a word (a reset, as the request was never read).
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    int status = 0;
    bool reaped = false;
    const bool ended = WaitFor(
        [&] {
            reaped = reaped || ::waitpid(child, &status, WNOHANG) == child;
            return reaped;
        },
        kCapMs);
    if (!ended) {
        // A child left behind would hold the test's output open until its time-out.
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the refused peer never heard the end";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Peers that say nothing, say too much, or are many at once: each is dropped or refused, and
// the watchdog is fed all along.
TEST_F(ServiceControlTest, NoPeerHoldsUpTheService) {
    Watchdog dog(bed_, 0);
    StartService();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));

    std::vector<int> silent;
    for (int i = 0; i < UnixControlSocket::kMaxOpen + 2; ++i) {
        const int fd = Connect();
        ASSERT_GE(fd, 0) << -fd;
        silent.push_back(fd);
    }
    const int beats = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= beats + 4; }, kCapMs));
    // The silent ones are let go, and hear nothing.
    for (int fd : silent) {
        EXPECT_EQ(Heard(fd), std::nullopt);
        ::close(fd);
    }

    const int big = Connect();
    ASSERT_GE(big, 0);
    const QByteArray tooLong(ControlChannel::kMaxRequest + 1, 'x');
    ASSERT_EQ(::send(big, tooLong.constData(), static_cast<size_t>(tooLong.size()), MSG_NOSIGNAL),
              tooLong.size());
    EXPECT_EQ(Heard(big), std::nullopt);
    ::close(big);

    for (const QByteArray& junk :
         {QByteArray("frobnicate\n"), QByteArray("--config /tmp/x status\n"), QByteArray("status"),
          QByteArray("set sound\x01on\n")}) {
        SCOPED_TRACE(junk.toStdString());
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, junk.constData(), static_cast<size_t>(junk.size()), MSG_NOSIGNAL),
                  junk.size());
        const auto heard = Heard(fd);
        ASSERT_TRUE(heard);
        const auto answer = CommandAnswer::Decode(*heard);
        ASSERT_TRUE(answer) << heard->toStdString();
        EXPECT_EQ(answer->exitCode, ServiceExit::kUsage);
        ::close(fd);
    }

    // And a real command still gets its answer.
    const Ran r = Command({QStringLiteral("status")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "service: running since ");
}

// ---- the answer's form ----

TEST(CommandAnswerForm, WhatTheServiceSendsIsWhatTheCommandPrints) {
    CommandAnswer a;
    a.Out(QStringLiteral("resets: 1"));
    a.Out(QStringLiteral("  05.03.2024 14:07"));
    a.Out(QStringLiteral("fed\nexit 0\ro forged")); // a device's text can't make lines
    a.Fail(4, QStringLiteral("the watchdog did not answer"));
    const QByteArray packet = a.Encode(ControlChannel::kMaxAnswer);
    EXPECT_EQ(packet, QByteArray("exit 4\no resets: 1\no   05.03.2024 14:07\n"
                                 "o fed?exit 0?o forged\ne the watchdog did not answer\n"));
    const auto back = CommandAnswer::Decode(packet);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->exitCode, 4);
    ASSERT_EQ(back->lines.size(), 4u);
    EXPECT_TRUE(back->lines[3].error);
    EXPECT_EQ(back->lines[1].text, QStringLiteral("  05.03.2024 14:07"));

    CommandAnswer many;
    for (int i = 0; i < 5000; ++i) {
        many.Out(QStringLiteral("  %1 a reset of long ago").arg(i));
    }
    const QByteArray cut = many.Encode(ControlChannel::kMaxAnswer);
    EXPECT_LE(cut.size(), ControlChannel::kMaxAnswer);
    const auto shortened = CommandAnswer::Decode(cut);
    ASSERT_TRUE(shortened);
    EXPECT_TRUE(shortened->lines.back().error);
    EXPECT_LT(shortened->lines.size(), 5000u);

    for (const QByteArray& bad :
         {QByteArray(), QByteArray("exit 0"), QByteArray("exit x\n"),
          QByteArray("exit 0\nx line\n"), QByteArray("exit 999\n"), QByteArray("o text\n")}) {
        EXPECT_FALSE(CommandAnswer::Decode(bad)) << bad.toStdString();
    }
}

TEST(CommandAnswerForm, ARequestHoldsPlainWordsOnly) {
    EXPECT_EQ(CommandRequest({"set", "countdown", "7"}, ControlChannel::kMaxRequest),
              QByteArray("set countdown 7\n"));
    EXPECT_EQ(CommandWords("set countdown 7\n", ControlChannel::kMaxRequest),
              (QStringList{"set", "countdown", "7"}));
    for (const QStringList& bad :
         {QStringList{}, QStringList{"a b"}, QStringList{""}, QStringList{QStringLiteral("тест")},
          QStringList{QString(600, 'x')}}) {
        EXPECT_TRUE(CommandRequest(bad, ControlChannel::kMaxRequest).isEmpty());
    }
    for (const QByteArray& bad :
         {QByteArray("status"), QByteArray("status \n"), QByteArray(" status\n"),
          QByteArray("set  sound on\n"), QByteArray("st\tatus\n"), QByteArray("\n")}) {
        EXPECT_FALSE(CommandWords(bad, ControlChannel::kMaxRequest)) << bad.toStdString();
    }
}

TEST(SettingsFolder, NoSeparatorAtItsEnd) {
    EXPECT_EQ(SettingsFolderOf(QStringLiteral("/etc/hangguard/HG.ini")),
              QStringLiteral("/etc/hangguard"));
    EXPECT_EQ(SettingsFolderOf(QStringLiteral("/HG.ini")), QStringLiteral("/."));
    QTemporaryDir dir;
    EXPECT_EQ(SettingsFolderOf(dir.path() + QStringLiteral("/")), dir.path());
    const Result<QString> other = SettingsFolderOf(QStringLiteral("/etc/hangguard/other.ini"));
    EXPECT_FALSE(other.Ok());
    EXPECT_FALSE(other.Why().isEmpty());
}

// Every command and option of the help is in hangguardd(8), and every key of HG.ini in
// hangguard.ini(5).
TEST(ManualPages, DocumentEveryCommandOptionAndKey) {
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty());
    auto page = [&](const char* name) {
        QFile f(source + QStringLiteral("/packaging/") + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        // As the reader sees it: no escapes before a hyphen, no font changes.
        return QString::fromUtf8(f.readAll())
            .replace(QStringLiteral("\\-"), QStringLiteral("-"))
            .replace(QRegularExpression(QStringLiteral("^\\.(B|BR|BI|I|RB)\\s+"),
                                        QRegularExpression::MultilineOption),
                     QString())
            .replace(QLatin1Char('"'), QString());
    };
    const QString daemon = page("hangguardd.8");
    int checked = 0;
    for (const QString& line : ServiceHelpText().split(QLatin1Char('\n'))) {
        // "  status   ...", "  set sound on|off   ...", "  --config PATH   ..."
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^  ((?:set |--)?[a-z][a-z-]+)")).match(line);
        if (m.hasMatch()) {
            ++checked;
            EXPECT_TRUE(daemon.contains(m.captured(1))) << m.captured(1).toStdString();
        }
    }
    EXPECT_GE(checked, 14) << "the help's commands and options were not all found";
    const QString ini = page("hangguard.ini.5");
    for (const SettingKey& key : SettingKeys()) {
        EXPECT_TRUE(ini.contains(QStringLiteral("\n.TP\n") + QLatin1String(key.section)) ||
                    ini.contains(QStringLiteral("\n") + QLatin1String(key.section) + '\n'))
            << key.section;
    }
}

} // namespace

std::optional<int> BeforeTests(int& /*argc*/, char** /*argv*/) {
    // Before any thread: this process's own mounts, with an empty /run/hangguard of its own
    // that the commands it starts share. The empty folder left in the real /run is only the
    // mount point.
    if (::geteuid() != 0) {
        g_noPrivateRun = "not root: no private /run/hangguard";
    } else if (::unshare(CLONE_NEWNS) != 0 ||
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_noPrivateRun = std::string("no mount namespace: ") + std::strerror(errno);
    } else if ((::mkdir("/run/hangguard", 0755) != 0 && errno != EEXIST) ||
               ::mount("tmpfs", "/run/hangguard", "tmpfs", 0, "mode=0755") != 0) {
        g_noPrivateRun = std::string("no tmpfs at /run/hangguard: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// "hold" asks the running service: it holds at once, status tells its end, the end is kept
// for a restart, and "hold off" ends it. Without a service there is nothing to hold.
TEST_F(ServiceControlTest, AHoldThroughTheServiceIsToldAndKept) {
    Watchdog dog(bed_, 0);
    ServiceWithTwoResets(dog);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Ran r = Command({QStringLiteral("hold"), QStringLiteral("30m")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "maintenance hold: until ");
    ASSERT_TRUE(daemon_->hold()->Held());
    const qint64 end = daemon_->hold()->End()->toSecsSinceEpoch();
    EXPECT_GE(end, before + 1800);
    EXPECT_LE(end, QDateTime::currentSecsSinceEpoch() + 1800);
    EXPECT_EQ(holdFile_.Load(), end);
    r = Command({QStringLiteral("status")});
    EXPECT_HAS(r.out, "maintenance hold: until " +
                          daemon_->hold()->End()->toString(Qt::ISODate).toStdString());
    r = Command({QStringLiteral("hold"), QStringLiteral("off")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "maintenance hold: off");
    EXPECT_FALSE(daemon_->hold()->Held());
    EXPECT_FALSE(holdFile_.Load().has_value());
    r = Command({QStringLiteral("status")});
    EXPECT_EQ(r.out.find("maintenance hold"), std::string::npos) << r.out;
    r = Command({QStringLiteral("hold"), QStringLiteral("soon")});
    EXPECT_EQ(r.code, 2);
    EXPECT_HAS(r.err, "hold takes a duration");
}

// reload and status at the console: a refused file said by status, a mended one read again by
// reload (its check then listed with its state), a refused reload failing with the reason and
// leaving the running check.
TEST_F(ServiceControlTest, ReloadAndTheChecksInStatusThroughTheService) {
    checksText_ = QByteArray("[command hashrate]\ninterval = 1m\n");
    Watchdog dog(bed_, 0);
    StartService();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    Ran r = Command({QStringLiteral("status")});
    EXPECT_HAS(r.out, "health checks: refused (checks.conf: [command hashrate] needs run)");
    const QString log = dir_.filePath(QStringLiteral("miner.log"));
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    checksText_ = "[file miner]\npath = " + log.toUtf8() + "\ninterval = 1s\n[action]\ndo = log\n";
    r = Command({QStringLiteral("reload")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_HAS(r.out, "checks.conf: read again, 1 checks");
    ASSERT_NE(daemon_->checks(), nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return daemon_->checks()->States()[0].healthySince.isValid(); }, kCapMs));
    r = Command({QStringLiteral("status")});
    EXPECT_HAS(r.out, "health checks: 1, action log (checks.conf)");
    EXPECT_HAS(r.out, "  file miner: healthy since ");
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    checksText_ = QByteArray("[file]\n");
    r = Command({QStringLiteral("reload")});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "checks refused: checks.conf: [file] needs path");
    EXPECT_EQ(daemon_->checks()->Config().checks[0].name, QStringLiteral("file miner"));
}

TEST_F(ServiceControlTest, AHoldWithoutAServiceIsRefused) {
    const Ran r = Command({QStringLiteral("hold"), QStringLiteral("30m")});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "the service doesn't run");
}
