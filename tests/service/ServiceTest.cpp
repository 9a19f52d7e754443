// umockdev first: GLib's `signals` clashes with Qt's keyword macro.
#include "support/UmockdevWatchdog.h"
#include "support/WaitFor.h"
#include "fixtures/PciRig.h"

#include "SimDevice.h"
#include "service/AnsweringWatchdog.h"
#include "metrics/MetricsFile.h"
#include "metrics/MetricsSnapshot.h"
#include "platform/linux/metrics/LinuxMetricsTarget.h"
#include "metrics/PrometheusTools.h"
#include "platform/linux/checks/HoldFile.h"
#include "platform/linux/checks/LinuxCommandRunner.h"
#include "platform/linux/checks/LinuxHealthProbes.h"
#include "platform/linux/checks/ResetMarkFile.h"
#include "service/CommandAnswer.h"
#include "service/StatusReport.h"
#include "platform_logind/LogindMock.h"
#include "service/Daemon.h"
#include "service/OneShot.h"
#include "support/WaitFor.h"
#include "service/ServiceArgs.h"
#include "service/ServicePorts.h"
#include "support/CoreTestAccess.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The limit for one wait, not for a whole test: waits in a row each get their own 20 s. It only
// has to be long enough for a loaded machine, as a wait is there to end on its condition.
constexpr std::chrono::milliseconds kCapMs{20000};

using namespace std::chrono_literals;

using Sim::Command;

// The real probes, counted: a test waits for probes, not for time. Called on the checks'
// workers, so the count is atomic.
class CountedProbes final : public HealthProbes {
public:
    std::atomic<int> calls{0};
    Result<QDateTime> ModifiedAt(const QString& path) override {
        ++calls;
        return real_.ModifiedAt(path);
    }
    Result<LoadAverages> Loads() override {
        ++calls;
        return real_.Loads();
    }
    Result<Reading> Temperature(const QString& sensor) override {
        ++calls;
        return real_.Temperature(sensor);
    }
    Result<qint64> PidfileProcess(const QString& path) override {
        ++calls;
        return real_.PidfileProcess(path);
    }
    Result<qint64> MemAvailable() override {
        ++calls;
        return real_.MemAvailable();
    }

private:
    LinuxHealthProbes real_;
};

// Runs a whole Daemon inside the test process, between an emulated device bus and a mock logind. A
// test first writes its files and sets device_, checks_ or loader_, then calls StartDaemon, which
// reads them once; setting them later has no effect on the daemon already running. What the daemon
// does is read back from the watchdog's recorded commands, logind's call counts, the log and the
// daemon's own state.
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The mock must be up before StartDaemon, which passes its address to the ports. A failed
        // ASSERT here also keeps the test body from running.
        ASSERT_TRUE(logind_.Start()) << logind_.Error().toStdString();
        // The trailing slash makes it usable as a prefix; the settings file HG.ini lies directly
        // in this folder.
        folder_ = dir_.path() + QLatin1Char('/');
    }

    // Call it before StartDaemon when the daemon should start with these settings. Opening with
    // WriteOnly drops the old content, so a second call replaces the file, and the file is closed
    // when f goes out of scope. A failed ASSERT in here leaves only this helper, not the test.
    void WriteIni(const QByteArray& text) {
        QFile f(dir_.filePath(QStringLiteral("HG.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that is missing or can't be opened gives an empty array, so a test that looks for
    // text in it fails at its own check.
    QByteArray ReadIni() {
        QFile f(dir_.filePath(QStringLiteral("HG.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Builds ports, daemon and spy in that order, then gives the daemon its hold, reset mark and
    // checks, and starts it last. It can be called again in one test once the earlier three are
    // gone, which is how the tests play a restart: the files in dir_ and the mock logind stay as
    // they were.
    void StartDaemon() {
        platform_ = std::make_unique<ServicePorts>(QStringLiteral("/usr/sbin/hangguardd"), folder_,
                                                   device_, logind_.Address());
        daemon_ = std::make_unique<Daemon>(platform_->ports);
        // This connection is what turns a SIGTERM or logind's announcement, as seen by the ports,
        // into the daemon's Stop. Without it the tests that end the service would wait in vain for
        // Finished.
        QObject::connect(&platform_->end, &ServiceEnd::StopRequested, daemon_.get(), &Daemon::Stop);
        // The spy is attached before Start, so that an end that comes very early, as when a
        // shutdown is already under way, is still counted.
        finished_ = std::make_unique<QSignalSpy>(daemon_.get(), &Daemon::Finished);
        daemon_->UseHold(holdFile_);
        daemon_->UseResetMark(resetMark_);
        // A loader wins over checks_; with neither set the daemon runs without health checks. Both
        // ways pass the counted probes, which Probes() relies on.
        if (loader_) {
            daemon_->UseChecksFile(QStringLiteral("checks.conf"), loader_, probes_, runner_);
        } else if (checks_) {
            daemon_->UseChecks(*checks_, probes_, runner_);
        }
        daemon_->Start();
    }
    // A file check of a file that isn't there: failing a second after the start.
    void UseFailingCheck(ActionSpec::Do what, std::chrono::seconds escalateAfter = 300s) {
        CheckSpec c;
        c.kind = CheckSpec::Kind::File;
        c.name = QStringLiteral("file");
        c.path = dir_.filePath(QStringLiteral("miner.log"));
        c.interval = 1s;
        c.failAfter = 1s;
        // Starts from an empty config each time, so a second call, as in the tests that loop over
        // actions, replaces the earlier check instead of adding to it.
        checks_.emplace();
        checks_->checks.push_back(c);
        checks_->action.what = what;
        checks_->action.escalateAfter = escalateAfter;
    }
    // Waits for n more probes than were made so far.
    bool Probes(int n) {
        const int until = probes_.calls + n;
        return WaitFor([&] { return probes_.calls >= until; }, kCapMs);
    }
    bool Finished() {
        return WaitFor([this] { return finished_->count() > 0; }, kCapMs);
    }
    // The order matters: the spy watches the daemon, and the daemon works on the ports. It can't
    // be left to the destructors, because the probes, runner, hold file and reset mark are
    // declared after daemon_ and would be destroyed before it. Calling it twice does no harm,
    // since resetting an empty pointer does nothing; some tests call it themselves between two
    // runs.
    void TearDown() override {
        finished_.reset();
        daemon_.reset();
        platform_.reset();
    }

    // Made first: a udev monitor made before the testbed sees nothing.
    UmockdevBed bed_;
    QTemporaryDir dir_;
    LogindMock logind_;
    QString folder_;
    // Empty unless a test names a device node; it is read when StartDaemon makes the ports.
    QString device_;
    std::unique_ptr<ServicePorts> platform_;
    std::unique_ptr<Daemon> daemon_;
    std::unique_ptr<QSignalSpy> finished_;
    // Empty means a start without checks. The daemon gets it in StartDaemon, and only when loader_
    // is not set.
    std::optional<ChecksConfig> checks_;
    CountedProbes probes_;
    LinuxCommandRunner runner_;
    // Declared after dir_, as its initializer asks dir_ for the path. It belongs to the fixture
    // and not to the daemon, so the same object serves a second daemon in the same test.
    HoldFile holdFile_{dir_.filePath(QStringLiteral("hold"))};
    // The boot's id as the mark reads it: a test writes a new one for a new boot.
    void WriteBootId(const QByteArray& id) {
        QFile f(dir_.filePath(QStringLiteral("boot_id")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(id + '\n');
    }
    // Takes two paths: the mark itself and the file with the boot's id it is compared with. Using
    // a file in dir_ in place of the machine's own id lets a test play a reboot by calling
    // WriteBootId again.
    ResetMarkFile resetMark_{dir_.filePath(QStringLiteral("reset")),
                             dir_.filePath(QStringLiteral("boot_id"))};
    // Set: the checks come from a file read by it (UseChecksFile), not from checks_.
    Daemon::ChecksLoader loader_;
};

TEST_F(Service, RequestsThenAHeartbeatEveryHalfSecond) {
    Watchdog dog(bed_, 0);
    std::vector<std::chrono::steady_clock::time_point> beats;
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 6; }, kCapMs));
    // One copy of the list is taken and then checked, so that commands arriving meanwhile can't
    // shift the positions. The order tested is settings, statistics, then the first heartbeat.
    const auto commands = dog.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], Command::RequestSettings);
    EXPECT_EQ(commands[1], Command::RequestStatistics);
    EXPECT_EQ(commands[2], Command::Heartbeat);
    // Six heartbeats at 500 ms take 2.5 s; on a loaded machine a little more, never much less.
    const auto start = std::chrono::steady_clock::now();
    // The clock may start anywhere between two beats, so the first of the four new ones can come
    // at once. Between the first and the fourth lie three whole periods, 3 x 500 = 1500 ms; the
    // bound of 1400 leaves 100 ms for timer jitter.
    const int before = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= before + 4; }, kCapMs));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_TRUE(daemon_->core().DeviceReady());
}

TEST_F(Service, SigtermSendsTheExitNoticeAndEnds) {
    // Both options are on, so a shutdown would send its notice. That none is seen below therefore
    // comes from the way the service was ended and not from an option that is off.
    WriteIni("[Message_HG_Correct]\nCheckboxVal=1\n[To_use_HG_in_the_process_of_rebooting_the_PC]\n"
             "CheckboxVal=1\n");
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    // The signal goes to the test process itself, so it has to come after StartDaemon: by default
    // SIGTERM would end the whole test program.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(dog.Count(Command::ExitNotice), 1);
    EXPECT_EQ(dog.Count(Command::ShutdownNotice), 0);
    // Checked as the last command, not only as one that was sent: a heartbeat after the exit
    // notice would mean that the service went on feeding after saying goodbye.
    EXPECT_EQ(dog.Commands().back(), Command::ExitNotice);
}

TEST_F(Service, PrepareForShutdownSendsTheShutdownNoticeAndLetsGo) {
    WriteIni("[Message_HG_Correct]\nCheckboxVal=1\n[To_use_HG_in_the_process_of_rebooting_the_PC]\n"
             "CheckboxVal=1\n");
    Watchdog dog(bed_, 0);
    StartDaemon();
    // The inhibitor is taken some time after the start. Without this wait, HoldsInhibitor could be
    // false at the end because it had never been held, and the last check would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return platform_->end.HoldsInhibitor(); }, kCapMs));
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    ASSERT_TRUE(logind_.EmitPrepareForShutdown(true));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(dog.Count(Command::ShutdownNotice), 1);
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
    EXPECT_FALSE(platform_->end.HoldsInhibitor());
}

// The counterpart of the test before: no HG.ini is written, so the shutdown option keeps its
// default. The service still ends, and neither notice goes out, which shows that a shutdown
// doesn't fall back to the exit notice.
TEST_F(Service, PrepareForShutdownWithoutTheNoticeChosenSendsNone) {
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return platform_->end.HoldsInhibitor(); }, kCapMs));
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    ASSERT_TRUE(logind_.EmitPrepareForShutdown(true));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(dog.Count(Command::ShutdownNotice), 0);
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
}

// Started (or restarted) while the machine already shuts down: logind's signal went out
// before the service listened, yet it ends as for a shutdown, not as for a plain stop, and
// lets the shutdown go on.
TEST_F(Service, AShutdownUnderWayAtStartEndsIt) {
    WriteIni("[Message_HG_Correct]\nCheckboxVal=1\n[To_use_HG_in_the_process_of_rebooting_the_PC]\n"
             "CheckboxVal=1\n");
    // Set before the daemon exists and with no signal emitted, so the daemon can learn of the
    // shutdown only by asking logind for its state.
    ASSERT_TRUE(logind_.SetPreparingForShutdown(true)) << logind_.Error().toStdString();
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(Finished());
    // Whether the shutdown notice goes out depends on the watchdog having answered already.
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
    EXPECT_FALSE(platform_->end.HoldsInhibitor());
    // One call shows that the lock was really taken; together with the checks around it this means
    // taken and then given back, not skipped.
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Inhibit")), 1);
    // The mock's own list is asked too, since the release reaches it a little later. If the list
    // can't be read, the fallback text contains the name looked for, so a failed read counts as
    // still held and can't pass the test.
    EXPECT_TRUE(WaitFor(
        [&] { return !logind_.Inhibitors().value_or("'hangguardd'").contains("'hangguardd'"); },
        kCapMs))
        << logind_.Inhibitors().value_or("").toStdString();
}

TEST_F(Service, FollowsUnplugAndReplug) {
    auto first = std::make_unique<Watchdog>(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return first->Count(Command::Heartbeat) >= 1; }, kCapMs));
    first->device().Unplug();
    // The loss must be noticed before the second watchdog appears. Otherwise the daemon could
    // still be on the old device, and the test would not show that it starts afresh on the new
    // one.
    ASSERT_TRUE(WaitFor([&] { return !daemon_->core().DeviceReady(); }, kCapMs));
    Watchdog second(bed_, 1);
    ASSERT_TRUE(WaitFor([&] { return second.Count(Command::Heartbeat) >= 2; }, kCapMs));
    // A watchdog plugged in later gets the same opening as one found at the start: it is asked for
    // its settings before it is fed.
    EXPECT_EQ(second.Commands().front(), Command::RequestSettings);
    EXPECT_EQ(CoreTestAccess::Device(daemon_->core()).ActiveDevice()->Node(),
              QStringLiteral("/dev/hidraw1"));
}

// A keyboard plugged in and out makes the service walk the bus again and ask the watchdog for
// its list again: the list and the exported count are the last answer, not the answers added up.
TEST_F(Service, AKeyboardPluggedWhileTheWatchdogStaysCountsEachResetOnce) {
    Watchdog dog(bed_, 0);
    Sim::DeviceState s;
    // The device sends one record twice: both are counted.
    s.records = {{24, 3, 5, 14, 7}, {24, 3, 5, 14, 7}, {24, 3, 6, 1, 2}};
    dog.Set(s);
    StartDaemon();
    const DeviceSession& session = CoreTestAccess::Device(daemon_->core());
    // The spy is attached before the first wait lets events run. Records that arrived earlier
    // would be missing from its count, and the exact comparison with 3 would not be reached.
    QSignalSpy records(&session, &DeviceSession::StatisticsRecordReceived);
    ASSERT_TRUE(WaitFor([&] { return records.count() == 3; }, kCapMs)) << records.count();
    EXPECT_EQ(SnapshotOf(daemon_->core(), {}).resets, 3);

    UmockdevHidDevice::Options k;
    k.number = 1;
    k.product = "USB Keyboard";
    k.descriptor = descriptors::Keyboard();
    k.vendorId = 0x046d;
    k.productId = 0xc31c;
    UmockdevHidDevice keyboard(bed_, k);
    // The two changes are used in turn: answer 2 is set off by plugging the keyboard, answer 3 by
    // unplugging it.
    const std::function<void()> changes[] = {[&] { keyboard.Plug(); }, [&] { keyboard.Unplug(); }};
    for (int answers = 2; answers <= 3; ++answers) {
        changes[answers - 2]();
        // The signal comes once for each record of each answer, so the spy goes 3, 6, 9, while the
        // session's list and the exported figure must stay at 3. Waiting for the full sum makes
        // sure that the whole answer is in before the list is checked.
        ASSERT_TRUE(WaitFor([&] { return records.count() == 3 * answers; }, kCapMs))
            << "answer " << answers << " did not come: " << records.count();
        EXPECT_EQ(dog.Count(Command::RequestStatistics), answers);
        EXPECT_EQ(session.ResetRecords().size(), 3u) << "after answer " << answers;
        EXPECT_EQ(SnapshotOf(daemon_->core(), {}).resets, 3) << "after answer " << answers;
    }
    EXPECT_GE(dog.Count(Command::Heartbeat), 1) << "fed all along";
}

// Two hangguardd binaries against one watchdog, sharing one /run/hangguard of their own (a
// tmpfs in a mount namespace of the test's): the first feeds, the second sees its lock, says
// so and exits 1 without ever writing to the watchdog.
TEST_F(Service, ASecondServiceExitsAndNeverFeeds) {
    // The binary comes from the environment because the test needs two real processes. Without it,
    // without root or without a mount point the test is skipped, not failed.
    const QByteArray binary = qgetenv("HG_HANGGUARDD");
    if (binary.isEmpty())
        GTEST_SKIP() << "HG_HANGGUARDD (the built hangguardd) is not set";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace with a /run/hangguard of its own";
    // Only the mount point is made on the machine, empty, as the service itself would.
    if (mkdir("/run/hangguard", 0755) != 0 && errno != EEXIST)
        GTEST_SKIP() << "no /run/hangguard to mount over: " << std::strerror(errno);
    Watchdog dog(bed_, 0);
    // Copied alone into an empty folder, as it is installed.
    const QString app = dir_.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkdir(app));
    ASSERT_TRUE(QFile::copy(QFile::decodeName(binary), app + "/hangguardd"));
    ASSERT_TRUE(QFile::setPermissions(app + "/hangguardd", QFile::ExeOwner | QFile::ReadOwner));
    const QByteArray work = QFile::encodeName(dir_.path());
    // Here $0 is the binary and $1 the work folder. The second service starts once the file "go"
    // exists, or after 400 x 0.05 = 20 s at the latest, so the script can't hang on it. The exit
    // status is written to a side file and then renamed, so that the test never finds second.rc
    // half written. At the end the first service is stopped and waited for.
    const QByteArray script = R"(
        "$0" --config "$1/HG.ini" 2>"$1/first.log" & first=$!
        n=0; until [ -e "$1/go" ] || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done
        "$0" --config "$1/HG.ini" 2>"$1/second.log"; echo $? >"$1/second.rc.new"
        mv "$1/second.rc.new" "$1/second.rc"
        kill -TERM $first; wait $first
    )";
    // The strings the child needs are made before the fork, so that between fork and exec it only
    // has to pass ready pointers on.
    const QByteArray program = QFile::encodeName(app + "/hangguardd");
    const QByteArray bus = logind_.Address().toLocal8Bit();
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        // The runner becomes the leader of a new process group, so that one kill reaches the shell
        // and both services.
        setpgid(0, 0);
        // The order counts: first a mount namespace of its own, then all mounts made private, and
        // only then the tmpfs. Without the second step the new mount could spread to the machine's
        // own namespace. A failure leaves with 97, a failed exec with 98, and _exit skips the
        // cleanup that belongs to the parent.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run/hangguard", "tmpfs", 0, "mode=0755") != 0)
            _exit(97);
        // Points the services' system bus at the mock, so that they don't speak to the machine's
        // real logind.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.constData(), 1);
        execl("/bin/sh", "sh", "-c", script.constData(), program.constData(), work.constData(),
              static_cast<char*>(nullptr));
        _exit(98);
    }
    // Set in the parent as well as in the child: whichever runs first, the group exists before
    // stopRunner could signal it. The call that comes second changes nothing.
    setpgid(runner, runner);
    const auto stopRunner = [&] {
        kill(-runner, SIGKILL);
        waitpid(runner, nullptr, 0);
    };
    const QString rcFile = dir_.filePath(QStringLiteral("second.rc"));
    // Kept in a variable and not asserted at once, because a failed ASSERT would leave the test
    // with the shell and the services still running. The asserts follow after the runner has been
    // waited for.
    const bool firstFeeds = WaitFor([&] { return dog.Count(Command::Heartbeat) >= 2; }, kCapMs);
    // Opening for writing creates the file the script waits for. This is done even when the first
    // service didn't feed, so that the script moves on.
    QFile(dir_.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    // A second feeder would ask for the settings again.
    const bool secondEnded =
        firstFeeds &&
        WaitFor([&] { return QFile::exists(rcFile) || dog.Count(Command::RequestSettings) > 1; },
                kCapMs);
    // Read before the runner is stopped, and kept for the check below: one request for settings is
    // the first service's own, a second one would come from the other service.
    const int requests = dog.Count(Command::RequestSettings);
    const auto read = [&](const char* name) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    // With no exit status the script may hang, so its whole group is killed. Otherwise it is about
    // to stop the first service itself and only has to be waited for. Both ways leave no child
    // behind.
    if (!QFile::exists(rcFile))
        stopRunner();
    else
        waitpid(runner, nullptr, 0);
    ASSERT_TRUE(firstFeeds) << read("first.log").toStdString();
    EXPECT_TRUE(secondEnded);
    EXPECT_EQ(requests, 1) << "a second service fed the watchdog:\n"
                           << read("second.log").toStdString();
    EXPECT_EQ(read("second.rc").trimmed(), "1");
    EXPECT_TRUE(read("second.log").contains("another hangguardd feeds the watchdogs"))
        << read("second.log").toStdString();
}

TEST_F(Service, FeedsOnlyTheNamedDevice) {
    Watchdog first(bed_, 0);
    Watchdog second(bed_, 1);
    // Must be set before StartDaemon. The named device is the second one on purpose: a service
    // that simply took the first it finds would feed hidraw0 and fail the test.
    device_ = QStringLiteral("/dev/hidraw1");
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return second.Count(Command::Heartbeat) >= 2; }, kCapMs));
    // Empty means not even asked for its settings, which is stricter than not fed.
    EXPECT_TRUE(first.Commands().empty());
}

TEST_F(Service, AGpuLossCountsDownToTheReboot) {
    // Two adapters saved, the watch on, 2 minutes, reboot by program.
    WriteIni("[CH_Card]\nCheckboxVal=1\n[Video_card]\nCheckboxVal=2\n"
             "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=0\n"
             "[To_restart_the_PC_programmatically]\nCheckboxVal=1\n");
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            AddPciDevice(bed_.get(), {RigSlot(n), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    }
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    // The daemon has to know both adapters before one is taken away; only the change from 2 to 1
    // against the saved 2 makes a loss.
    EXPECT_EQ(daemon_->core().AdapterCount(), 2);
    const std::string gone = PciSysPath(RigSlot(2));
    // The event is sent while the device is still in the testbed, and then the device itself goes,
    // so that a new count of the bus finds one adapter.
    umockdev_testbed_uevent(bed_.get(), gone.c_str(), "remove");
    umockdev_testbed_remove_device(bed_.get(), gone.c_str());
    Countdown& countdown = CoreTestAccess::AdapterLossCountdown(daemon_->core());
    ASSERT_TRUE(WaitFor([&] { return countdown.Shown(); }, kCapMs));
    EXPECT_EQ(daemon_->core().AdapterCount(), 1);
    // The ticks are driven here, not waited for: two minutes of them.
    for (int i = 0; i < 400 && finished_->count() == 0; ++i) {
        countdown.Tick();
    }
    EXPECT_EQ(finished_->count(), 1);
    ASSERT_TRUE(WaitFor([&] { return logind_.CallCount(QStringLiteral("Reboot")) == 1; }, kCapMs));
    // The countdown's end sends no notice: the watchdog, no longer fed, may reset the PC.
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
    EXPECT_EQ(dog.Count(Command::ShutdownNotice), 0);
}

TEST_F(Service, AfterTheCountdownEndedItTheLastMetricsFileShowsNoCountdown) {
    WriteIni("[CH_Card]\nCheckboxVal=1\n[Video_card]\nCheckboxVal=2\n"
             "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=0\n"
             "[To_restart_the_PC_programmatically]\nCheckboxVal=1\n");
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            AddPciDevice(bed_.get(), {RigSlot(n), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    }
    Watchdog dog(bed_, 0);
    StartDaemon();
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    // A period of an hour keeps the timer out of the test: the file changes at Start, at WriteNow
    // and at Stop. metrics is made after StartDaemon because it refers to the daemon's core, and
    // as a local it is gone before TearDown destroys that core.
    MetricsFile metrics(std::make_unique<LinuxMetricsTarget>(path), daemon_->core(), nullptr,
                        std::chrono::hours(1));
    metrics.Start();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    const std::string gone = PciSysPath(RigSlot(2));
    umockdev_testbed_uevent(bed_.get(), gone.c_str(), "remove");
    umockdev_testbed_remove_device(bed_.get(), gone.c_str());
    Countdown& countdown = CoreTestAccess::AdapterLossCountdown(daemon_->core());
    ASSERT_TRUE(WaitFor([&] { return countdown.Shown(); }, kCapMs));
    ASSERT_TRUE(metrics.WriteNow());
    const auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The line break in front ties the match to the start of a line, so that a comment line naming
    // the series doesn't match. The one behind ends the value, so that 1 isn't found in 10.
    EXPECT_TRUE(read().contains("\nhangguard_adapter_countdown_active 1\n"))
        << read().toStdString();
    for (int i = 0; i < 400 && finished_->count() == 0; ++i) {
        countdown.Tick();
    }
    ASSERT_EQ(finished_->count(), 1);
    // As the service's main does once its loop has ended.
    metrics.Stop();
    const QByteArray last = read();
    EXPECT_TRUE(last.contains("\nhangguard_up 0\n")) << last.toStdString();
    EXPECT_TRUE(last.contains("\nhangguard_adapter_countdown_active 0\n")) << last.toStdString();
    EXPECT_FALSE(last.contains("hangguard_adapter_countdown_remaining_seconds"))
        << last.toStdString();
}

// ---- one-shot commands ----

class Command_ : public Service {
protected:
    struct Result {
        int code;
        std::string out;
        std::string err;
    };
    // Goes the way of a command line: the words are parsed, fresh ports are made for the device
    // named, and OneShot writes to two streams in memory. Each call starts anew, so what carries
    // over from one to the next is what is in the watchdog or in the ini file. A parse error is
    // reported but doesn't stop the run.
    Result Run(const QStringList& words) {
        const ServiceArgs args = ParseServiceArgs(words);
        EXPECT_TRUE(args.error.isEmpty()) << args.error.toStdString();
        CommandPorts ports(args.device);
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* err = open_memstream(&errText, &errSize);
        OneShot command(args, folder_, {&ports.filtered, &ports.adapters, &ports.clock}, out, err);
        Result r{command.Run(), {}, {}};
        // The buffers of open_memstream are complete, and their pointers valid, only after a flush
        // or close. So the streams are closed first, then the text is copied, and then the
        // buffers, which belong to the caller, are freed.
        std::fclose(out);
        std::fclose(err);
        r.out = outText;
        r.err = errText;
        std::free(outText);
        std::free(errText);
        return r;
    }
};

TEST_F(Command_, StatusTellsTheWatchdogTheListAndTheAdapters) {
    // The saved count of 3 differs from the one adapter found, so the output can't pass by showing
    // one number in both places.
    WriteIni("[Video_card]\nCheckboxVal=3\n[Video_card_Date]\nCheckboxVal=01.02.2024\n");
    ASSERT_TRUE(AddPciDevice(bed_.get(), {RigSlot(1), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    Watchdog dog(bed_, 0);
    Sim::DeviceState s;
    s.sound = true;
    // The device holds one less than the minutes shown: 4 here is printed as 5 minutes, and
    // setting 7 minutes in the next test stores 6.
    s.countdown = 4;
    s.firmware = 7;
    s.records = {{24, 3, 5, 14, 7}, {24, 3, 6, 1, 2}};
    dog.Set(s);
    const Result r = Run({QStringLiteral("status")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("watchdogs found: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("device: /dev/hidraw0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("7"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("countdown: 5 minutes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sound: on"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("resets: 2"), std::string::npos) << r.out;
    // The longer text pins the layout as well: the count, then one line for each record in the
    // device's order. The record 24, 3, 5, 14, 7 is shown as 2024-03-05T14:07.
    EXPECT_NE(r.out.find("resets: 2\n  2024-03-05T14:07\n  2024-03-06T01:02\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("display adapters: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("baseline: 3 display adapters, saved 01.02.2024"), std::string::npos)
        << r.out;
    // A command asks; it never feeds.
    EXPECT_EQ(dog.Count(Command::Heartbeat), 0);
}

TEST_F(Command_, SetCountdownAndSoundReachTheWatchdog) {
    Watchdog dog(bed_, 0);
    Result r = Run({QStringLiteral("set"), QStringLiteral("countdown"), QStringLiteral("7")});
    EXPECT_EQ(r.code, 0) << r.err;
    // What the watchdog stored is checked, not only what the command printed, so a message of
    // success without the write would fail.
    EXPECT_EQ(dog.State().countdown, 6);
    EXPECT_NE(r.out.find("countdown set to 7 minutes"), std::string::npos) << r.out;
    // Sound is switched on and then off, so that at least one of the two must be a real change,
    // whatever the device started with.
    r = Run({QStringLiteral("set"), QStringLiteral("sound"), QStringLiteral("on")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(dog.State().sound);
    r = Run({QStringLiteral("set"), QStringLiteral("sound"), QStringLiteral("off")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(dog.State().sound);
    EXPECT_EQ(dog.Count(Command::Heartbeat), 0);
}

TEST_F(Command_, ClearStatisticsEmptiesTheList) {
    Watchdog dog(bed_, 0);
    Sim::DeviceState s;
    s.records = {{24, 3, 5, 14, 7}};
    dog.Set(s);
    const Result r = Run({QStringLiteral("clear-statistics")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(dog.State().records.empty());
    EXPECT_EQ(dog.Count(Command::ClearStatistics), 1);
}

TEST_F(Command_, SaveBaselineWritesTheCountFoundNow) {
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            AddPciDevice(bed_.get(), {RigSlot(n), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    }
    const Result r = Run({QStringLiteral("save-baseline")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("baseline saved: 2 display adapters"), std::string::npos) << r.out;
    const QByteArray ini = ReadIni();
    // Either line ending is accepted, as the count matters here and not how the lines of the ini
    // file end. Two adapters were plugged and no watchdog, so saving the baseline works without
    // one.
    EXPECT_TRUE(ini.contains("[Video_card]\nCheckboxVal=2") ||
                ini.contains("[Video_card]\r\nCheckboxVal=2"))
        << ini.toStdString();
}

TEST_F(Command_, NoWatchdogIsAClearErrorAndAFailure) {
    // None of these three can do anything without a watchdog. The message must go to the error
    // stream and the status must be its own, so that a script can tell this from a silent device.
    for (const QStringList& words :
         {QStringList{QStringLiteral("status")}, QStringList{QStringLiteral("clear-statistics")},
          QStringList{QStringLiteral("set"), QStringLiteral("sound"), QStringLiteral("on")}}) {
        const Result r = Run(words);
        EXPECT_EQ(r.code, ServiceExit::kNoWatchdog) << words.join(' ').toStdString();
        EXPECT_NE(r.err.find("no watchdog found"), std::string::npos) << r.err;
    }
}

TEST_F(Command_, AWatchdogThatDoesNotAnswerIsAFailure) {
    UmockdevHidDevice::Options o;
    // A plain HID device with default options: it is found as a watchdog, but nothing here plays
    // its answers. That is the difference from the test before, and the reason for another exit
    // status.
    UmockdevHidDevice mute(bed_, o);
    mute.Plug();
    for (const QStringList& words :
         {QStringList{QStringLiteral("status")},
          QStringList{QStringLiteral("set"), QStringLiteral("countdown"), QStringLiteral("3")},
          QStringList{QStringLiteral("set"), QStringLiteral("sound"), QStringLiteral("on")}}) {
        const Result r = Run(words);
        EXPECT_EQ(r.code, ServiceExit::kNoAnswer) << words.join(' ').toStdString();
        // The number is checked beside the constant, because scripts rely on the number: a changed
        // constant would still pass the line above.
        EXPECT_EQ(r.code, 4) << "the documented exit status";
        EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;
    }
}

} // namespace

// What the service writes with --metrics-file, as a real node_exporter serves it while the
// service feeds the emulated watchdog, and what is left once it has stopped.
TEST_F(Service, NodeExporterServesItsStateWhileItFeedsAndDownAfter) {
    const QString exporterBinary = prom::Find(QStringLiteral("prometheus-node-exporter"));
    if (exporterBinary.isEmpty()) {
        GTEST_SKIP() << "no prometheus-node-exporter on this machine";
    }
    QTemporaryDir textfiles;
    ASSERT_TRUE(textfiles.isValid());
    prom::NodeExporter exporter(exporterBinary, textfiles.path());
    ASSERT_TRUE(exporter.Started()) << exporter.Log().toStdString();

    Watchdog dog(bed_, 0);
    StartDaemon();
    // A period of one second, unlike the hour in other tests: here the running service must
    // refresh the file by itself while the exporter reads it.
    MetricsFile metrics(
        std::make_unique<LinuxMetricsTarget>(textfiles.filePath(QStringLiteral("hangguard.prom"))),
        daemon_->core(), nullptr, std::chrono::seconds(1));
    metrics.Start();
    QByteArray scraped;
    auto value = [&](const char* series) {
        return prom::SampleValue(scraped, QString::fromLatin1(series));
    };
    // Each round fetches a new page into scraped, which value() then reads, so value() is
    // meaningful only after a scrape. An empty page means the exporter hasn't answered yet and
    // counts as not there yet. The last page stays for the checks and messages that follow.
    auto scrapeUntil = [&](const std::function<bool()>& pred) {
        return WaitFor(
            [&] {
                scraped = exporter.Scrape();
                return !scraped.isEmpty() && pred();
            },
            kCapMs);
    };
    ASSERT_TRUE(scrapeUntil([&] {
        return value("hangguard_up") == "1" && value("hangguard_watchdogs") == "1" &&
               value("hangguard_watchdog_fed{device=\"/dev/hidraw0\"}") == "1" &&
               !value("hangguard_heartbeat_last_timestamp_seconds").isEmpty() &&
               !value("hangguard_device_countdown_seconds").isEmpty();
    })) << scraped.toStdString();
    // The exporter reports a textfile it can't parse as 1 here, so 0 shows that the file is well
    // formed for a real reader.
    EXPECT_EQ(value("node_textfile_scrape_error"), "0") << scraped.toStdString();
    EXPECT_GE(dog.Count(Command::Heartbeat), 1);

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(Finished());
    metrics.Stop();
    EXPECT_TRUE(scrapeUntil([&] { return value("hangguard_up") == "0"; })) << scraped.toStdString();
}

// do = reboot: logind is asked once, the service goes on feeding the watchdog until the
// reboot ends it.
TEST_F(Service, AFailingCheckAsksForTheRebootOnce) {
    UseFailingCheck(ActionSpec::Do::Reboot);
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return logind_.CallCount(QStringLiteral("Reboot")) == 1; }, kCapMs));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check file: failing since"), QStringLiteral("miner.log"),
                         QStringLiteral("asking for a reboot")}),
              1);
    // Taken after the reboot was asked for, so the higher count below can only come from beats
    // sent after the decision.
    const int beats = dog.Count(Command::Heartbeat);
    // Three more probes find the file still missing. If the action were repeated at each failing
    // probe, logind would have been asked again by then.
    ASSERT_TRUE(Probes(3));
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 1);
    EXPECT_GT(dog.Count(Command::Heartbeat), beats);
    EXPECT_FALSE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
    EXPECT_EQ(finished_->count(), 0);
}

// do = reset: no reboot asked, no heartbeat after the decision, no notice, while the service
// lives on; a stop then sends no exit notice either, so the watchdog still resets.
TEST_F(Service, ResetStopsTheHeartbeatWhileTheServiceLives) {
    UseFailingCheck(ActionSpec::Do::Reset);
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    ASSERT_TRUE(WaitFor([&] { return CoreTestAccess::Device(daemon_->core()).HeartbeatStopped(); },
                        kCapMs));
    // A write already on its way when the decision came is recorded by now.
    ASSERT_TRUE(Probes(1));
    const int beats = dog.Count(Command::Heartbeat);
    // Three probes at a 1 s interval take more than 2 s, time for about four heartbeats at 500 ms.
    // An unchanged count over that span therefore means stopped, not just late.
    ASSERT_TRUE(Probes(3));
    EXPECT_EQ(dog.Count(Command::Heartbeat), beats);
    EXPECT_EQ(finished_->count(), 0);
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 0);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(Finished());
    // No HG.ini is written here, and with the same defaults a plain stop does send an exit notice,
    // as DoLogOnlyLogsAndCounts shows. So its absence here comes from the reset.
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
    EXPECT_EQ(dog.Count(Command::ShutdownNotice), 0);
}

// do = reboot-then-reset: the reboot asked, the heartbeat goes on until escalate-after, then
// stops.
TEST_F(Service, RebootThenResetStopsTheHeartbeatAfterEscalateAfter) {
    UseFailingCheck(ActionSpec::Do::RebootThenReset, 3s);
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    // The moment of the decision itself, not of the test's look at logind.
    std::optional<std::chrono::steady_clock::time_point> decided;
    // Connected after StartDaemon, since checks() has no object before that, and before the first
    // wait, so that the signal can't have passed already.
    QObject::connect(daemon_->checks(), &HealthChecks::ActionDue,
                     [&] { decided = std::chrono::steady_clock::now(); });
    ASSERT_TRUE(WaitFor([&] { return logind_.CallCount(QStringLiteral("Reboot")) == 1; }, kCapMs));
    ASSERT_TRUE(decided.has_value());
    const int beats = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) > beats; }, kCapMs))
        << "fed while the reboot may still come";
    ASSERT_TRUE(WaitFor([&] { return CoreTestAccess::Device(daemon_->core()).HeartbeatStopped(); },
                        kCapMs));
    // The 3 s are measured from the decision, with 100 ms left for rounding and timers. Only a
    // lower bound is checked, as a busy machine may be late but must not be early.
    EXPECT_GE(std::chrono::steady_clock::now() - *decided, 2900ms);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("still runs 3s after the reboot was asked for")}),
              1);
    ASSERT_TRUE(Probes(1));
    const int last = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(Probes(3));
    EXPECT_EQ(dog.Count(Command::Heartbeat), last);
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 1);
    EXPECT_EQ(finished_->count(), 0);
}

// A check that recovers before its fail-after: nothing is done.
TEST_F(Service, ACheckThatRecoversInTimeDoesNothing) {
    UseFailingCheck(ActionSpec::Do::Reset);
    // Ten minutes can't pass during the test, so the check stays in the stage between a first
    // failure and a decided one. There failingSince is set but no action is due.
    checks_->checks[0].failAfter = std::chrono::seconds(600);
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(Probes(2));
    EXPECT_TRUE(daemon_->checks()->States()[0].failingSince.isValid());
    {
        // An empty file is enough: the check looks for the file at its path. The block closes it
        // before the wait.
        QFile f(checks_->checks[0].path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(
        WaitFor([&] { return !daemon_->checks()->States()[0].failingSince.isValid(); }, kCapMs));
    EXPECT_FALSE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 0);
}

// A hold set before the check fails: failing, yet nothing done while it holds; at its end,
// which comes by itself, the action follows.
TEST_F(Service, AHoldPausesAFailingCheckUntilItEndsByItself) {
    UseFailingCheck(ActionSpec::Do::Reset);
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    MaintenanceHold& hold = *daemon_->hold();
    // Set right after the start, before the check's first second of failing is over. The 10 s are
    // long enough for the check to fail inside the hold and short enough to end within one wait.
    const Outcome kept = hold.HoldUntil(QDateTime::currentDateTime().addSecs(10));
    ASSERT_TRUE(kept.Ok()) << kept.Why().toStdString();
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("hold"))));
    // The hold pauses the action and not the checking: the check must be decided as failing while
    // nothing follows from it.
    ASSERT_TRUE(WaitFor([&] { return daemon_->checks()->States()[0].failing; }, kCapMs));
    ASSERT_TRUE(Probes(1));
    EXPECT_TRUE(hold.Held());
    EXPECT_FALSE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check file"), QStringLiteral("held: nothing is done")}),
              1);
    const int beats = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) > beats; }, kCapMs))
        << "the heartbeat goes on under the hold";
    ASSERT_TRUE(WaitFor([&] { return !hold.Held(); }, kCapMs));
    // The check was already failing when the hold ended, with no new change from healthy to
    // failing. The action must still be taken then, or a failure during maintenance would be
    // forgotten.
    ASSERT_TRUE(WaitFor([&] { return CoreTestAccess::Device(daemon_->core()).HeartbeatStopped(); },
                        kCapMs));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("maintenance hold ended at")}),
              1);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("hold"))));
}

// The hold outlives a restart of the service; "hold off" ends it, and the action follows.
TEST_F(Service, AHoldSurvivesARestart) {
    Watchdog dog(bed_, 0);
    StartDaemon();
    const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
    const Outcome kept = daemon_->hold()->HoldUntil(end);
    ASSERT_TRUE(kept.Ok()) << kept.Why().toStdString();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    // The same order as in TearDown. Only the objects go; the hold file in dir_ and the watchdog
    // stay, as they would when a service restarts.
    finished_.reset();
    daemon_.reset();
    platform_.reset();

    // Set only for the second run, so that the reboot counted below can't come from the first.
    UseFailingCheck(ActionSpec::Do::Reboot);
    StartDaemon();
    ASSERT_TRUE(daemon_->hold()->Held());
    // Compared in whole seconds, since the hold file keeps the end as seconds since the epoch and
    // the milliseconds are lost on the way.
    EXPECT_EQ(daemon_->hold()->End()->toSecsSinceEpoch(), end.toSecsSinceEpoch());
    ASSERT_TRUE(WaitFor([&] { return daemon_->checks()->States()[0].failing; }, kCapMs));
    ASSERT_TRUE(Probes(2));
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 0);
    const Outcome released = daemon_->hold()->Release();
    ASSERT_TRUE(released.Ok()) << released.Why().toStdString();
    ASSERT_TRUE(WaitFor([&] { return logind_.CallCount(QStringLiteral("Reboot")) == 1; }, kCapMs));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("hold"))));
}

// A hold that had ended before the restart is gone with it.
TEST_F(Service, AnEndedHoldIsNotTakenUpAgain) {
    QFile f(dir_.filePath(QStringLiteral("hold")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The hold file's form is the end in seconds since the epoch and a line break. A minute in the
    // past makes it a hold that ended while no service was running.
    f.write(QByteArray::number(QDateTime::currentSecsSinceEpoch() - 60) + '\n');
    f.close();
    StartDaemon();
    // Checked without a wait: the file is read, found to be over and removed during Start.
    EXPECT_FALSE(daemon_->hold()->Held());
    EXPECT_FALSE(f.exists());
}

// A running adapter countdown goes back to its start under a hold and doesn't count; after
// "hold off" it counts down to the reboot.
TEST_F(Service, AHoldStopsARunningAdapterCountdown) {
    WriteIni("[CH_Card]\nCheckboxVal=1\n[Video_card]\nCheckboxVal=2\n"
             "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=0\n"
             "[To_restart_the_PC_programmatically]\nCheckboxVal=1\n");
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            AddPciDevice(bed_.get(), {RigSlot(n), 0x030000, 0x10de, 0x2206, "NVIDIA", "GPU"}));
    }
    Watchdog dog(bed_, 0);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 1; }, kCapMs));
    const std::string gone = PciSysPath(RigSlot(2));
    umockdev_testbed_uevent(bed_.get(), gone.c_str(), "remove");
    umockdev_testbed_remove_device(bed_.get(), gone.c_str());
    Countdown& countdown = CoreTestAccess::AdapterLossCountdown(daemon_->core());
    ASSERT_TRUE(WaitFor([&] { return countdown.Shown(); }, kCapMs));
    // Enough ticks to move the countdown off its start but not to end it; without that, the
    // position of 0 under the hold would prove nothing.
    for (int i = 0; i < 50; ++i) {
        countdown.Tick();
    }
    ASSERT_GT(countdown.Position(), 0);
    ASSERT_TRUE(daemon_->hold()->HoldUntil(QDateTime::currentDateTime().addSecs(3600)).Ok());
    // The same 400 ticks that are enough to reach the reboot after the release further down, so
    // here it is the hold that keeps the countdown at 0.
    for (int i = 0; i < 400; ++i) {
        countdown.Tick();
    }
    EXPECT_EQ(countdown.Position(), 0);
    EXPECT_EQ(finished_->count(), 0);
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 0);
    ASSERT_TRUE(daemon_->hold()->Release().Ok());
    for (int i = 0; i < 400 && finished_->count() == 0; ++i) {
        countdown.Tick();
    }
    EXPECT_EQ(finished_->count(), 1);
    ASSERT_TRUE(WaitFor([&] { return logind_.CallCount(QStringLiteral("Reboot")) == 1; }, kCapMs));
}

// The checks' figures in the metrics file: up, then failing with its seconds and the action
// counted, each written soon after the change; the hold's end, and 0 without one.
TEST_F(Service, TheMetricsFileTellsTheChecksTheActionsAndTheHold) {
    UseFailingCheck(ActionSpec::Do::Reset);
    // Three seconds leave time to read the file while the check still counts as up, and give the
    // failing seconds a lower bound to test.
    checks_->checks[0].failAfter = 3s;
    Watchdog dog(bed_, 0);
    StartDaemon();
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    MetricsFile metrics(std::make_unique<LinuxMetricsTarget>(path), daemon_->core(), nullptr,
                        std::chrono::hours(1));
    // Has to come before Start, so that the first file already has the lines for the checks, the
    // actions and the hold.
    daemon_->ShowIn(metrics);
    metrics.Start();
    const auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_TRUE(read().contains("\nhangguard_hold_end_timestamp_seconds 0\n"))
        << read().toStdString();
    EXPECT_TRUE(read().contains("\nhangguard_check_up{check=\"file\"} 1\n"))
        << read().toStdString();
    EXPECT_TRUE(read().contains("\nhangguard_actions_total{action=\"reset\"} 0\n"))
        << read().toStdString();
    // Written again on the change itself: the period here is an hour.
    ASSERT_TRUE(WaitFor([&] { return read().contains("\nhangguard_check_up{check=\"file\"} 0\n"); },
                        kCapMs))
        << read().toStdString();
    // Read once and kept, so that the checks below look at one and the same file: the failing
    // check and the counted action must be in it together.
    const QByteArray failing = read();
    EXPECT_TRUE(failing.contains("\nhangguard_actions_total{action=\"reset\"} 1\n"))
        << failing.toStdString();
    EXPECT_TRUE(failing.contains("\nhangguard_actions_total{action=\"reboot\"} 0\n"))
        << failing.toStdString();
    const QRegularExpression seconds(
        QStringLiteral("\nhangguard_check_failing_seconds\\{check=\"file\"\\} (\\d+)\n"));
    const auto m = seconds.match(QString::fromUtf8(failing));
    ASSERT_TRUE(m.hasMatch()) << failing.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 3);
    const QDateTime end = QDateTime::currentDateTime().addSecs(1800);
    ASSERT_TRUE(daemon_->hold()->HoldUntil(end).Ok());
    const QByteArray line = "\nhangguard_hold_end_timestamp_seconds " +
                            QByteArray::number(end.toSecsSinceEpoch()) + "\n";
    ASSERT_TRUE(WaitFor([&] { return read().contains(line); }, kCapMs)) << read().toStdString();
    EXPECT_TRUE(read().contains("# TYPE hangguard_actions_total counter\n"));
}

namespace {

// After a check's action logind announces the shutdown it was asked for: neither notice goes
// out, whatever the options, so the watchdog counts on through the reboot.
TEST_F(Service, AnActionThenLogindsAnnouncementSendsNoNotice) {
    int number = 0;
    for (const ActionSpec::Do what : {ActionSpec::Do::Reboot, ActionSpec::Do::RebootThenReset}) {
        SCOPED_TRACE(ActionName(what).toStdString());
        WriteIni("[Message_HG_Correct]\nCheckboxVal=1\n"
                 "[To_use_HG_in_the_process_of_rebooting_the_PC]\nCheckboxVal=1\n");
        UseFailingCheck(what);
        Watchdog dog(bed_, number++);
        LogCapture log;
        // The mock's count goes on over both rounds, so each round compares with what it found: 0
        // and then 1 in the first, 1 and then 2 in the second.
        const int asked = logind_.CallCount(QStringLiteral("Reboot"));
        StartDaemon();
        ASSERT_TRUE(WaitFor([&] { return platform_->end.HoldsInhibitor(); }, kCapMs));
        ASSERT_TRUE(WaitFor(
            [&] { return logind_.CallCount(QStringLiteral("Reboot")) == asked + 1; }, kCapMs));
        // Emitted by hand, since the mock only records the call to Reboot. The options above ask
        // for a shutdown notice, so the one that is missing was held back by the action.
        ASSERT_TRUE(logind_.EmitPrepareForShutdown(true));
        ASSERT_TRUE(Finished());
        EXPECT_EQ(dog.Count(Command::ShutdownNotice), 0);
        EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
        EXPECT_GT(dog.Count(Command::Heartbeat), 0);
        EXPECT_FALSE(platform_->end.HoldsInhibitor()) << "the shutdown is let go on";
        EXPECT_EQ(
            log.Count(QStringLiteral("hangguard.session"), {QStringLiteral("no shutdown notice")}),
            1);
        // Ends this round's daemon before its watchdog is unplugged, and so before the next round
        // starts another on the next device number.
        TearDown();
        checks_.reset();
        dog.device().Unplug();
    }
}

// A reboot that can't be asked (logind refuses it) is one that hangs: reboot-then-reset stops
// the heartbeat at once, not escalate-after later; do = reboot says so as critical.
TEST_F(Service, ARefusedRebootIsTreatedAsOneThatHangs) {
    // Must be set before the daemon asks. "b" is the D-Bus signature of the method's one boolean
    // argument.
    ASSERT_TRUE(logind_.MakeFail(QStringLiteral("Reboot"), QStringLiteral("b"),
                                 QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
    struct Case {
        ActionSpec::Do what;
        bool heartbeatStops;
        const char* line;
    };
    int number = 0;
    for (const Case& c : {Case{ActionSpec::Do::RebootThenReset, true, "the heartbeat stops now"},
                          Case{ActionSpec::Do::Reboot, false, "the watchdog goes on being fed"}}) {
        SCOPED_TRACE(ActionName(c.what).toStdString());
        // With 300 s to the escalation and 20 s for a wait, a heartbeat that has stopped by the
        // check below can only have stopped because of the refusal.
        UseFailingCheck(c.what, 300s);
        Watchdog dog(bed_, number++);
        LogCapture log;
        StartDaemon();
        const auto refused = [&] {
            return log.Count(QStringLiteral("hangguard.session"),
                             {QStringLiteral("the reboot could not be asked")}) == 1;
        };
        ASSERT_TRUE(WaitFor(refused, kCapMs));
        int critical = 0;
        // Each comparison gives 0 or 1, so the sum is the number of lines that are both critical
        // and say what this case expects.
        for (const auto& l : log.lines) {
            critical += l.type == QtCriticalMsg && l.text.contains(QLatin1String(c.line));
        }
        EXPECT_EQ(critical, 1);
        EXPECT_EQ(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped(), c.heartbeatStops);
        TearDown();
        checks_.reset();
        dog.device().Unplug();
    }
}

// A refused checks.conf never unguards: the service feeds on without checks, says why as
// critical, exports it, and doesn't end (no exit notice, no restart loop).
TEST_F(Service, ARefusedFileFeedsOnWithoutChecks) {
    loader_ = []() -> Result<ChecksConfig> {
        QString error;
        // The section names a command check but gives only its interval, so the parser refuses it.
        // The loader puts the file's name in front, and the status text below must still show it.
        auto config = ParseChecksConfig("[command hashrate]\ninterval = 1m\n", &error);
        if (!config) {
            return Fail(QStringLiteral("checks.conf: ") + error);
        }
        return std::move(*config);
    };
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    MetricsFile metrics(std::make_unique<LinuxMetricsTarget>(path), daemon_->core(), nullptr,
                        std::chrono::hours(1));
    daemon_->ShowIn(metrics);
    metrics.Start();
    // Four beats show steady feeding: a service that gave up on the refused file, or ended and
    // started again, would not get there with Finished still at 0.
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 4; }, kCapMs));
    EXPECT_EQ(daemon_->checks(), nullptr);
    EXPECT_EQ(finished_->count(), 0);
    EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
    int critical = 0;
    for (const auto& l : log.lines) {
        critical += l.type == QtCriticalMsg && l.text.contains(QLatin1String("checks refused")) &&
                    l.text.contains(QLatin1String("hashrate")) &&
                    l.text.contains(QLatin1String("fed without checks"));
    }
    EXPECT_EQ(critical, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nhangguard_checks_loaded 0\n"));
    // The same path a status answer takes: the daemon fills the facts, AddStatus turns them into
    // lines, and the answer holds the text.
    StatusFacts facts;
    daemon_->AddTo(facts);
    CommandAnswer answer;
    AddStatus(facts, answer);
    EXPECT_TRUE(answer.OutText().contains(QLatin1String("health checks: refused (checks.conf:")))
        << answer.OutText().toStdString();
}

// reload: a mended file's checks start, a refused one leaves the running checks; status tells
// each check's state and since when.
TEST_F(Service, AReloadTakesAMendedFileAndKeepsTheChecksAtARefusedOne) {
    QByteArray text = "[command]\ninterval = 1s\n";
    const QString log = dir_.filePath(QStringLiteral("miner.log"));
    // Captures text by reference, so each call parses what text holds at that moment. Changing
    // text and calling Reload is how this test edits the file.
    loader_ = [&text]() -> Result<ChecksConfig> {
        QString error;
        auto config = ParseChecksConfig(text, &error);
        if (!config) {
            return Fail(error);
        }
        return std::move(*config);
    };
    Watchdog dog(bed_, 0);
    StartDaemon();
    EXPECT_EQ(daemon_->checks(), nullptr);
    {
        // Created before the reload, so that the new check finds it healthy at its first probe.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    text = "[file]\npath = " + log.toUtf8() + "\ninterval = 1s\n[action]\ndo = log\n";
    CommandAnswer mended;
    daemon_->Reload(mended);
    EXPECT_EQ(mended.exitCode, 0) << mended.OutText().toStdString();
    ASSERT_NE(daemon_->checks(), nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return daemon_->checks()->States()[0].healthySince.isValid(); }, kCapMs));
    StatusFacts facts;
    daemon_->AddTo(facts);
    CommandAnswer status;
    AddStatus(facts, status);
    EXPECT_TRUE(status.OutText().contains(QLatin1String("health checks: 1, action log")))
        << status.OutText().toStdString();
    EXPECT_TRUE(status.OutText().contains(QLatin1String("  file: healthy since ")))
        << status.OutText().toStdString();

    text = "[file]\nage = 1\n";
    CommandAnswer refused;
    daemon_->Reload(refused);
    // A refused reload is told to the caller by the exit code; the config checked below still has
    // the path of the last good file.
    EXPECT_EQ(refused.exitCode, ServiceExit::kError);
    ASSERT_NE(daemon_->checks(), nullptr) << "the running checks stay";
    EXPECT_EQ(daemon_->checks()->Config().checks[0].path, log);
    EXPECT_EQ(finished_->count(), 0);
}

// do = log: a failing check is logged and counted, nothing else: no reboot, the heartbeat on,
// and a stop still sends its exit notice.
TEST_F(Service, DoLogOnlyLogsAndCounts) {
    UseFailingCheck(ActionSpec::Do::Log);
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return daemon_->checks()->ActionGiven(); }, kCapMs));
    const int beats = dog.Count(Command::Heartbeat);
    ASSERT_TRUE(Probes(2));
    EXPECT_GT(dog.Count(Command::Heartbeat), beats);
    EXPECT_EQ(logind_.CallCount(QStringLiteral("Reboot")), 0);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check file: failing since"), QStringLiteral("do = log")}),
              1);
    // Notices are held back for actions meant to end in a reset or reboot. Logging isn't one, and
    // the exit notice counted at the end depends on this.
    EXPECT_FALSE(daemon_->core().NoticesWithheld());
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(dog.Count(Command::ExitNotice), 1);
}

// A reset decided in this boot holds across a restart of the service (a kill, an upgrade): no
// heartbeat from the start; a new boot id feeds again.
TEST_F(Service, AResetHoldsAcrossARestartWithinTheBootOnly) {
    WriteBootId("2f8a0a56-6a3e-4e57-9a4b-0c1d2e3f4a5b");
    UseFailingCheck(ActionSpec::Do::Reset);
    {
        Watchdog dog(bed_, 0);
        StartDaemon();
        ASSERT_TRUE(WaitFor(
            [&] { return CoreTestAccess::Device(daemon_->core()).HeartbeatStopped(); }, kCapMs));
        TearDown();
        dog.device().Unplug();
    }
    ASSERT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("reset"))));
    // The second daemon gets no checks at all, so a stopped heartbeat can come only from the mark
    // on disk and not from a new decision.
    checks_.reset();
    {
        Watchdog dog(bed_, 1);
        LogCapture log;
        StartDaemon();
        // Checked with no wait after the start: the mark has to be read before the first heartbeat
        // could go out.
        EXPECT_TRUE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
        // The watchdog is found and asked as usual. Waiting for that shows that the zero
        // heartbeats below are held back, not just missing because no device was open yet.
        ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::RequestStatistics) >= 1; }, kCapMs));
        EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                            {QStringLiteral("reset was decided in this boot")}),
                  1);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(Finished());
        EXPECT_EQ(dog.Count(Command::Heartbeat), 0);
        EXPECT_EQ(dog.Count(Command::ExitNotice), 0);
        TearDown();
        dog.device().Unplug();
    }
    // Only the difference from the first id matters. The mark file is still there, but it belongs
    // to another boot and must no longer stop the feeding.
    WriteBootId("7c1d2e3f-0000-4e57-9a4b-2f8a0a566a3e");
    Watchdog dog(bed_, 2);
    StartDaemon();
    ASSERT_TRUE(WaitFor([&] { return dog.Count(Command::Heartbeat) >= 2; }, kCapMs));
    EXPECT_FALSE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
}

} // namespace

// A command check whose user went after the file was read: a critical line and
// hangguard_check_error, never a failure, so no reset however long it lasts (a file check beside
// it, healthy, paces the wait).
TEST_F(Service, ACheckThatCantStartIsAnErrorShownAndNeverAReset) {
    UseFailingCheck(ActionSpec::Do::Reset);
    // Creates the file that UseFailingCheck expects to be missing, so despite the helper's name
    // this check is healthy and the command check alone is in trouble.
    QFile(checks_->checks[0].path).open(QIODevice::WriteOnly);
    CheckSpec gone;
    gone.kind = CheckSpec::Kind::Command;
    gone.name = QStringLiteral("command pool");
    // A command that succeeds whenever it runs, so the trouble can come only from the unknown
    // user.
    gone.argv = QStringList{QStringLiteral("/bin/true")};
    gone.user = QStringLiteral("no-such-user-hg");
    gone.interval = 1s;
    gone.failAfter = 1s;
    checks_->checks.push_back(gone);
    Watchdog dog(bed_, 0);
    LogCapture log;
    StartDaemon();
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    MetricsFile metrics(std::make_unique<LinuxMetricsTarget>(path), daemon_->core(), nullptr,
                        std::chrono::hours(1));
    daemon_->ShowIn(metrics);
    metrics.Start();
    const auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(WaitFor(
        [&] { return read().contains("\nhangguard_check_error{check=\"command pool\"} 1\n"); },
        kCapMs))
        << read().toStdString();
    // Well past its fail-after: still no action, the heartbeat goes on.
    ASSERT_TRUE(Probes(4));
    const QByteArray text = read();
    // A check that couldn't run has no up line at all, neither 0 nor 1: nothing is known about
    // what it watches.
    EXPECT_FALSE(text.contains("hangguard_check_up{check=\"command pool\"}")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nhangguard_check_up{check=\"file\"} 1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nhangguard_actions_total{action=\"reset\"} 0\n"))
        << text.toStdString();
    EXPECT_FALSE(CoreTestAccess::Device(daemon_->core()).HeartbeatStopped());
    // Index 1 is the command check, as it was added after the file check.
    EXPECT_FALSE(daemon_->checks()->States()[1].failing);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {"check command pool: can't be started (no user no-such-user-hg)"}),
              1)
        << log.Dump().toStdString();
}
