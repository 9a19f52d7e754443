#include "checks/HealthChecks.h"
#include "support/WaitFor.h"
#include "checks/ports/HealthProbes.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeEchoClient.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The reads are called on the engine's workers: the answers are set by the test only while no
// read runs (the worker's hand-over orders them), the count is atomic.
class FakeProbes final : public HealthProbes {
public:
    std::optional<QDateTime> modified;
    std::optional<LoadAverages> loads = LoadAverages{1.0, 1.0, 1.0};
    std::optional<qint64> available = 1LL << 30;
    std::optional<double> celsius = 50.0;
    std::optional<qint64> pid = 4242;
    std::atomic<int> calls{0};

    // While held, a read of the file waits as stat does on a file system gone away.
    void Hang() {
        std::lock_guard lock(m_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    ~FakeProbes() override { Release(); }

    Result<QDateTime> ModifiedAt(const QString&) override {
        ++calls;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [this] { return !held_; });
        }
        if (!modified) {
            return Fail(QStringLiteral("no such file"));
        }
        return *modified;
    }
    Result<LoadAverages> Loads() override {
        ++calls;
        return loads ? Result<LoadAverages>(*loads) : Fail(QString());
    }
    Result<Reading> Temperature(const QString& sensor) override {
        ++calls;
        if (!celsius) {
            return Fail(QStringLiteral("no hwmon chip named ") + sensor);
        }
        return Reading{*celsius, QStringLiteral("/sys/class/hwmon/hwmon2")};
    }
    Result<qint64> PidfileProcess(const QString& path) override {
        ++calls;
        if (!pid) {
            return Fail(QStringLiteral("process 4242 of %1 doesn't run").arg(path));
        }
        return *pid;
    }
    void SetLoad(double load) { loads = LoadAverages{load, load, load}; }
    Result<qint64> MemAvailable() override {
        ++calls;
        return available ? Result<qint64>(*available) : Fail(QString());
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
};

class FakeRunner final : public CommandRunner {
public:
    struct Call {
        QStringList argv;
        QString user;
        std::chrono::seconds timeout;
        Done done;
    };
    std::vector<Call> calls;

    void Run(const QStringList& argv, const QString& user, std::chrono::seconds timeout,
             Done done) override {
        calls.push_back({argv, user, timeout, std::move(done)});
    }
    // Ends the oldest run still open.
    void Finish(bool ok, const QString& seen = QStringLiteral("exit status 1"),
                const QByteArray& output = {}) {
        ASSERT_LT(finished_, calls.size());
        CommandRunner::Result r;
        r.ok = ok;
        r.seen = seen;
        r.output = output;
        calls[finished_++].done(r);
    }
    // Ends the oldest run still open as one whose program could not be started.
    void NotStarted(const QString& why) {
        ASSERT_LT(finished_, calls.size());
        CommandRunner::Result r;
        r.seen = why;
        r.startError = true;
        calls[finished_++].done(r);
    }
    size_t Open() const { return calls.size() - finished_; }

private:
    size_t finished_ = 0;
};

CheckSpec Check(CheckSpec::Kind kind) {
    CheckSpec c;
    c.kind = kind;
    c.interval = 10s;
    c.failAfter = 60s;
    switch (kind) {
    case CheckSpec::Kind::Command:
        c.name = QStringLiteral("command");
        c.argv = QStringList{QStringLiteral("/usr/bin/hashrate")};
        c.user = QStringLiteral("miner");
        break;
    case CheckSpec::Kind::File:
        c.name = QStringLiteral("file");
        c.path = QStringLiteral("/var/log/miner.log");
        c.maxAge = 120s;
        break;
    case CheckSpec::Kind::Load:
        c.name = QStringLiteral("load");
        c.maxLoad5 = 8;
        break;
    case CheckSpec::Kind::Memory:
        c.name = QStringLiteral("memory");
        c.minAvailable = 200LL << 20;
        break;
    case CheckSpec::Kind::Ping:
        // Through the real echo client only, in a network of its own (checks_ping).
        break;
    case CheckSpec::Kind::Temperature:
        c.name = QStringLiteral("temperature");
        c.sensor = QStringLiteral("amdgpu temp1");
        c.maxCelsius = 90;
        break;
    case CheckSpec::Kind::Pidfile:
        c.name = QStringLiteral("pidfile");
        c.path = QStringLiteral("/run/miner.pid");
        break;
    }
    return c;
}

class Engine : public ::testing::Test {
protected:
    void Make(std::vector<CheckSpec> checks, QStringList repair = {}) {
        ChecksConfig config;
        config.checks = std::move(checks);
        config.action.what = ActionSpec::Do::Reboot;
        config.action.repair = std::move(repair);
        engine = std::make_unique<HealthChecks>(config, probes, runner, echo, clock);
        actions = std::make_unique<QSignalSpy>(engine.get(), &HealthChecks::ActionDue);
    }
    // The clock moves on and whatever is due is probed, as the engine's timer does; the reads'
    // answers are in when it returns.
    void After(std::chrono::seconds s) {
        clock.Advance(s);
        engine->ProbeDue();
        Settle();
    }
    // Until no read is in flight (a command's run waits for the fake runner).
    void Settle() {
        ASSERT_TRUE(WaitFor([this] {
            for (size_t i = 0; i < engine->States().size(); ++i) {
                const auto kind = engine->Config().checks[i].kind;
                if (engine->States()[i].busy && !engine->States()[i].hung &&
                    kind != CheckSpec::Kind::Command) {
                    return false;
                }
            }
            return true;
        }));
    }
    // Healthy or failing for each kind of check, as the fakes say.
    void SetHealthy(CheckSpec::Kind kind, bool healthy) {
        switch (kind) {
        case CheckSpec::Kind::Command:
            break;
        case CheckSpec::Kind::File:
            probes.modified = healthy ? clock.now.addSecs(-30) : clock.now.addSecs(-600);
            break;
        case CheckSpec::Kind::Load:
            probes.SetLoad(healthy ? 2.0 : 9.5);
            break;
        case CheckSpec::Kind::Temperature:
            probes.celsius = healthy ? 71.5 : 93.0;
            break;
        case CheckSpec::Kind::Pidfile:
            probes.pid = healthy ? std::optional<qint64>(4242) : std::nullopt;
            break;
        case CheckSpec::Kind::Memory:
            probes.available = healthy ? 300LL << 20 : 100LL << 20;
            break;
        case CheckSpec::Kind::Ping:
            break;
        }
    }
    // One probe of the engine's only check, answered healthy or not.
    void Probe(CheckSpec::Kind kind, bool healthy, std::chrono::seconds after) {
        SetHealthy(kind, healthy);
        After(after);
        if (kind == CheckSpec::Kind::Command) {
            ASSERT_EQ(runner.Open(), 1u);
            runner.Finish(healthy, healthy ? QStringLiteral("exit status 0")
                                           : QStringLiteral("exit status 1"));
        }
    }

    FakeClock clock;
    FakeProbes probes;
    FakeRunner runner;
    FakeEchoClientFactory echo;
    std::unique_ptr<HealthChecks> engine;
    std::unique_ptr<QSignalSpy> actions;
};

const CheckSpec::Kind kKinds[] = {CheckSpec::Kind::Command,     CheckSpec::Kind::File,
                                  CheckSpec::Kind::Load,        CheckSpec::Kind::Memory,
                                  CheckSpec::Kind::Temperature, CheckSpec::Kind::Pidfile};

// Each kind: healthy, failing only after fail-after without a break, one success forgets the
// failures, and failing again takes the full fail-after once more.
TEST_F(Engine, EachCheckHealthyFailingAndRecovering) {
    for (const CheckSpec::Kind kind : kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        runner.calls.clear();
        runner = FakeRunner();
        Make({Check(kind)});
        LogCapture log;
        SetHealthy(kind, true);
        engine->Start();
        Settle();
        if (kind == CheckSpec::Kind::Command) {
            runner.Finish(true, QStringLiteral("exit status 0"));
        }
        EXPECT_FALSE(engine->States()[0].failingSince.isValid());
        // Failures for 50 s (0, 10, ..., 50): not yet failing.
        for (int i = 0; i < 6; ++i) {
            Probe(kind, false, 10s);
        }
        EXPECT_FALSE(engine->States()[0].failing);
        EXPECT_EQ(actions->count(), 0);
        // One success forgets them.
        Probe(kind, true, 10s);
        EXPECT_FALSE(engine->States()[0].failingSince.isValid());
        EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"), {QStringLiteral("healthy again")}),
                  1);
        // Again 60 s of failures from the first: failing now, the action given once.
        for (int i = 0; i < 6; ++i) {
            Probe(kind, false, 10s);
        }
        EXPECT_FALSE(engine->States()[0].failing);
        Probe(kind, false, 10s);
        EXPECT_TRUE(engine->States()[0].failing);
        ASSERT_EQ(actions->count(), 1);
        EXPECT_EQ(actions->at(0).at(0).toString(), Check(kind).name);
        EXPECT_FALSE(actions->at(0).at(1).toString().isEmpty());
        EXPECT_EQ(actions->at(0).at(2).toDateTime(), clock.now.addSecs(-60));
        EXPECT_EQ(runner.calls.empty() ? 10s : runner.calls.back().timeout, 10s);
        Probe(kind, false, 10s);
        Probe(kind, false, 10s);
        EXPECT_EQ(actions->count(), 1);
        // And healthy again.
        Probe(kind, true, 10s);
        EXPECT_FALSE(engine->States()[0].failing);
    }
}

TEST_F(Engine, AProbeRunsOnlyAtItsInterval) {
    Make({Check(CheckSpec::Kind::Load)});
    engine->Start();
    Settle();
    EXPECT_EQ(probes.calls, 1);
    After(5s);
    EXPECT_EQ(probes.calls, 1);
    After(5s);
    EXPECT_EQ(probes.calls, 2);
}

// A command still running is not started again; the probe after it comes when it ended.
TEST_F(Engine, ACommandStillRunningIsNotStartedTwice) {
    Make({Check(CheckSpec::Kind::Command)});
    engine->Start();
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].user, QStringLiteral("miner"));
    EXPECT_EQ(runner.calls[0].timeout, 10s);
    After(30s);
    EXPECT_EQ(runner.calls.size(), 1u);
    runner.Finish(false, QStringLiteral("timed out after 10 s"));
    EXPECT_EQ(engine->States()[0].seen, QStringLiteral("timed out after 10 s"));
    After(10s);
    EXPECT_EQ(runner.calls.size(), 2u);
}

// The repair runs once, as root, when the check starts failing; the check then has its whole
// fail-after again before the action.
TEST_F(Engine, TheRepairFirstThenTheFullFailAfterAgain) {
    Make({Check(CheckSpec::Kind::Load)},
         {QStringLiteral("/bin/systemctl"), QStringLiteral("restart"), QStringLiteral("miner")});
    probes.SetLoad(20);
    engine->Start();
    Settle();
    for (int i = 0; i < 6; ++i) {
        After(10s);
    }
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].argv.first(), QStringLiteral("/bin/systemctl"));
    EXPECT_EQ(runner.calls[0].user, QStringLiteral("root"));
    EXPECT_EQ(actions->count(), 0);
    runner.Finish(true, QStringLiteral("exit status 0"));
    for (int i = 0; i < 5; ++i) {
        After(10s);
    }
    EXPECT_EQ(actions->count(), 0);
    After(10s);
    EXPECT_EQ(actions->count(), 1);
    EXPECT_EQ(runner.calls.size(), 1u);
}

// Recovered, the repair is there again for the next time.
TEST_F(Engine, ARecoveryGivesTheRepairBack) {
    Make({Check(CheckSpec::Kind::Memory)}, {QStringLiteral("/usr/bin/drop-caches")});
    probes.available = 1;
    engine->Start();
    Settle();
    for (int i = 0; i < 6; ++i) {
        After(10s);
    }
    ASSERT_EQ(runner.calls.size(), 1u);
    probes.available = 1LL << 30;
    After(10s);
    // Failures from 80 s to 140 s: the full minute again, then the repair once more.
    probes.available = 1;
    for (int i = 0; i < 7; ++i) {
        After(10s);
    }
    EXPECT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(actions->count(), 0);
}

// Two checks: either failing is the cue; the action is given once for the run.
TEST_F(Engine, TheActionOnceWhicheverCheckFails) {
    Make({Check(CheckSpec::Kind::Load), Check(CheckSpec::Kind::Memory)});
    engine->Start();
    Settle();
    probes.SetLoad(50);
    for (int i = 0; i < 7; ++i) {
        After(10s);
    }
    ASSERT_EQ(actions->count(), 1);
    EXPECT_EQ(actions->at(0).at(0).toString(), QStringLiteral("load"));
    probes.available = 1;
    for (int i = 0; i < 8; ++i) {
        After(10s);
    }
    EXPECT_TRUE(engine->States()[1].failing);
    EXPECT_EQ(actions->count(), 1);
}

// A file that can't be looked at is a failure, with the reason in what was seen.
TEST_F(Engine, AMissingFileFails) {
    Make({Check(CheckSpec::Kind::File)});
    probes.modified.reset();
    engine->Start();
    Settle();
    EXPECT_TRUE(engine->States()[0].failingSince.isValid());
    EXPECT_EQ(engine->States()[0].seen, QStringLiteral("no such file"));
}

// A read that hangs is a failed probe once its timeout has passed, and one failure more at each
// interval while it still hangs: fail-after and the action come to it as to any failure. The
// loop never waits for it (every step here returns while the read still hangs).
TEST_F(Engine, AHungReadFailsAfterItsTimeoutAndLeadsToTheAction) {
    CheckSpec c = Check(CheckSpec::Kind::File);
    c.timeout = 2s;
    c.interval = 5s;
    c.failAfter = 20s;
    Make({c});
    LogCapture log;
    probes.Hang();
    engine->Start();
    ASSERT_TRUE(WaitFor([&] { return probes.calls == 1; }));
    EXPECT_TRUE(engine->States()[0].busy);
    clock.Advance(1s);
    engine->ProbeDue();
    EXPECT_FALSE(engine->States()[0].failingSince.isValid());
    After(1s);
    EXPECT_TRUE(engine->States()[0].hung);
    EXPECT_TRUE(engine->States()[0].failingSince.isValid());
    EXPECT_EQ(engine->States()[0].seen, QStringLiteral("no answer after 2s"));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check file: hung - no answer after 2s (timeout 2s)")}),
              1);
    // No second read while the first still hangs.
    for (int i = 0; i < 3; ++i) {
        After(5s);
    }
    EXPECT_EQ(probes.calls, 1);
    EXPECT_EQ(actions->count(), 0);
    EXPECT_TRUE(engine->States()[0].seen.startsWith(QStringLiteral("no answer, still waiting")))
        << engine->States()[0].seen.toStdString();
    After(5s);
    EXPECT_TRUE(engine->States()[0].failing);
    ASSERT_EQ(actions->count(), 1);
    // The file system answers again: the late answer counts, and the reads go on.
    probes.modified = clock.now.addSecs(-1);
    probes.Release();
    ASSERT_TRUE(WaitFor([&] { return !engine->States()[0].busy; }));
    EXPECT_FALSE(engine->States()[0].failing);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check file: answered after"), QStringLiteral("past its")}),
              1);
    After(5s);
    EXPECT_EQ(probes.calls, 2);
}

// A command's runner that never answers is caught by the engine too, a little after the
// runner's own time-out.
TEST_F(Engine, ARunnerThatNeverAnswersFailsTheCheck) {
    CheckSpec c = Check(CheckSpec::Kind::Command);
    c.timeout = 3s;
    Make({c});
    engine->Start();
    ASSERT_EQ(runner.Open(), 1u);
    After(3s);
    EXPECT_FALSE(engine->States()[0].hung);
    After(6s);
    EXPECT_TRUE(engine->States()[0].hung);
    EXPECT_TRUE(engine->States()[0].failingSince.isValid());
    // Its answer when it comes at last ends the wait.
    runner.Finish(true, QStringLiteral("exit status 0"));
    EXPECT_FALSE(engine->States()[0].busy);
    EXPECT_FALSE(engine->States()[0].failingSince.isValid());
}

// Steps of the wall clock either way change no decision: no probe comes sooner or later, a
// failing run keeps its fail-after, and no action is given before fail-after has passed on the
// monotonic clock.
TEST_F(Engine, AStepOfTheWallClockChangesNoDecision) {
    const std::chrono::hours steps[] = {24h, -24h, 2h};
    for (const auto step : steps) {
        SCOPED_TRACE(step.count());
        probes.calls = 0;
        CheckSpec c = Check(CheckSpec::Kind::Load);
        c.failAfter = 3600s;
        Make({c});
        probes.SetLoad(50);
        engine->Start();
        Settle();
        ASSERT_EQ(probes.calls, 1);
        ASSERT_TRUE(engine->States()[0].failingSince.isValid());
        clock.now = clock.now.addSecs(std::chrono::seconds(step).count());
        engine->ProbeDue();
        Settle();
        EXPECT_EQ(probes.calls, 1);
        for (int i = 0; i < 3; ++i) {
            After(10s);
        }
        EXPECT_EQ(probes.calls, 4);
        EXPECT_FALSE(engine->States()[0].failing);
        EXPECT_EQ(actions->count(), 0);
        // The hour passes on the monotonic clock: now it is failing.
        for (int i = 0; i < 357; ++i) {
            After(10s);
        }
        EXPECT_TRUE(engine->States()[0].failing);
        EXPECT_EQ(actions->count(), 1);
    }
}

// What a program writes is logged under its check's name, line by line, control characters
// and all made plain: a line of it never passes for one of the service's own.
TEST_F(Engine, AProgramsOutputIsLoggedUnderItsChecksName) {
    Make({Check(CheckSpec::Kind::Command)});
    LogCapture log;
    engine->Start();
    runner.Finish(false, QStringLiteral("exit status 1"),
                  QByteArray("hashrate 0\n<2>critical: \x1b[31mforged\n\n"));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check command: output: hashrate 0")}),
              1);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {QStringLiteral("check command: output: <2>critical: ?[31mforged")}),
              1);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"), {QStringLiteral("output: ")}), 2);
}

// What the new kinds saw, in the check's text: the reading and where, the process.
TEST_F(Engine, TheTemperatureAndThePidfileSayWhatTheySaw) {
    Make({Check(CheckSpec::Kind::Temperature), Check(CheckSpec::Kind::Pidfile)});
    probes.celsius = 93.04;
    probes.pid.reset();
    engine->Start();
    Settle();
    EXPECT_EQ(engine->States()[0].seen,
              QStringLiteral("amdgpu temp1 at 93.0°C (/sys/class/hwmon/hwmon2)"));
    EXPECT_EQ(engine->States()[1].seen,
              QStringLiteral("process 4242 of /run/miner.pid doesn't run"));
    probes.celsius = 90.0;
    probes.pid = 4242;
    After(10s);
    EXPECT_FALSE(engine->States()[0].failingSince.isValid()) << "at the limit is within it";
    EXPECT_EQ(engine->States()[1].seen, QStringLiteral("process 4242 of /run/miner.pid runs"));
}

// Each load limit on its own span, and every limit given must hold.
TEST_F(Engine, TheOneFiveAndFifteenMinuteLoads) {
    struct Case {
        double max1, max5, max15;
        HealthProbes::LoadAverages loads;
        bool healthy;
        const char* seen;
    };
    const Case cases[] = {
        {4, 0, 0, {5, 1, 1}, false, "1-minute load 5 above 4"},
        {4, 0, 0, {3, 9, 9}, true, "1-minute load 3"},
        {0, 0, 2, {9, 9, 2.5}, false, "15-minute load 2.5 above 2"},
        {10, 8, 6, {9, 7, 5}, true, "1-minute load 9, 5-minute load 7, 15-minute load 5"},
        {10,
         8,
         6,
         {9, 8.5, 5},
         false,
         "1-minute load 9, 5-minute load 8.5 above 8, 15-minute load 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        CheckSpec wanted = Check(CheckSpec::Kind::Load);
        wanted.maxLoad1 = c.max1;
        wanted.maxLoad5 = c.max5;
        wanted.maxLoad15 = c.max15;
        Make({wanted});
        probes.loads = c.loads;
        engine->Start();
        Settle();
        Settle();
        EXPECT_EQ(engine->States()[0].failingSince.isValid(), !c.healthy);
        EXPECT_EQ(engine->States()[0].seen, QString::fromUtf8(c.seen));
    }
}

// A check's own repair, with its time-out, tried repair-max times (each followed by the whole
// fail-after) before the action; [action]'s repair is then not run for that check.
TEST_F(Engine, ACheckOwnRepairRepairMaxTimesThenTheAction) {
    CheckSpec wanted = Check(CheckSpec::Kind::Pidfile);
    wanted.repair = {QStringLiteral("/bin/systemctl"), QStringLiteral("restart"),
                     QStringLiteral("miner")};
    wanted.repairTimeout = 90s;
    wanted.repairMax = 2;
    Make({wanted}, {QStringLiteral("/usr/bin/global-repair")});
    LogCapture log;
    probes.pid.reset();
    engine->Start();
    Settle();
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            After(10s);
        }
        ASSERT_EQ(runner.calls.size(), size_t(round));
        EXPECT_EQ(runner.calls.back().argv.first(), QStringLiteral("/bin/systemctl"));
        EXPECT_EQ(runner.calls.back().timeout, 90s);
        EXPECT_EQ(runner.calls.back().user, QStringLiteral("root"));
        EXPECT_EQ(actions->count(), 0);
        runner.Finish(true, QStringLiteral("exit status 0"));
    }
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"), {QStringLiteral("(2 of 2)")}), 1);
    for (int i = 0; i < 6; ++i) {
        After(10s);
    }
    EXPECT_EQ(actions->count(), 1);
    EXPECT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(engine->Repairs(), 2u);
}

// repair-max = 0: no repair at all for that check, the action at the first fail-after.
TEST_F(Engine, RepairMaxZeroGoesStraightToTheAction) {
    CheckSpec wanted = Check(CheckSpec::Kind::Memory);
    wanted.repairMax = 0;
    Make({wanted}, {QStringLiteral("/usr/bin/drop-caches")});
    probes.available = 1;
    engine->Start();
    Settle();
    for (int i = 0; i < 6; ++i) {
        After(10s);
    }
    EXPECT_EQ(actions->count(), 1);
    EXPECT_TRUE(runner.calls.empty());
}

} // namespace

// A program that can't be started (its user or program gone) says nothing of the machine: it
// never counts as a failure, so no repair and no action follow however long it lasts; the state
// says why and a critical line tells the operator, once per reason.
TEST_F(Engine, AProgramThatCantStartIsAConfigurationErrorNeverAFailure) {
    LogCapture log;
    Make({Check(CheckSpec::Kind::Command)}, {QStringLiteral("/bin/systemctl")});
    QSignalSpy changed(engine.get(), &HealthChecks::Changed);
    engine->Start();
    runner.NotStarted(QStringLiteral("no user miner"));
    EXPECT_EQ(engine->States()[0].notStarted, QStringLiteral("no user miner"));
    EXPECT_FALSE(engine->States()[0].failingSince.isValid());
    EXPECT_EQ(changed.count(), 1);
    // Five times its fail-after, every probe the same.
    for (int i = 0; i < 30; ++i) {
        After(10s);
        ASSERT_EQ(runner.Open(), 1u);
        runner.NotStarted(QStringLiteral("no user miner"));
    }
    EXPECT_EQ(changed.count(), 1);
    // Each probe was a check's run, never the repair's.
    for (const auto& call : runner.calls) {
        EXPECT_EQ(call.argv.first(), QStringLiteral("/usr/bin/hashrate"));
    }
    EXPECT_EQ(actions->count(), 0);
    EXPECT_FALSE(engine->States()[0].failing);
    EXPECT_EQ(engine->Repairs(), 0u);
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.session"),
                        {"check command: can't be started (no user miner)", "no action taken"}),
              1)
        << log.Dump().toStdString();

    // Mended (the user is back): it runs and counts again, from nothing.
    After(10s);
    runner.Finish(true, QStringLiteral("exit status 0"));
    EXPECT_TRUE(engine->States()[0].notStarted.isEmpty());
    EXPECT_EQ(changed.count(), 2);
    After(10s);
    runner.Finish(false);
    EXPECT_TRUE(engine->States()[0].failingSince.isValid());
}

// Many checks don't all probe in the first second: check i of n first after i/n of its
// interval, then each at its own interval.
TEST_F(Engine, TheFirstProbesSpreadOverTheFirstInterval) {
    std::vector<CheckSpec> checks;
    for (int i = 0; i < 4; ++i) {
        CheckSpec c = Check(CheckSpec::Kind::Load);
        c.name = QStringLiteral("load %1").arg(i);
        c.interval = 40s;
        checks.push_back(c);
    }
    Make(checks);
    engine->Start(HealthChecks::FirstProbes::Spread);
    Settle();
    EXPECT_EQ(probes.calls, 1);
    // 10 s, 20 s, 30 s: one more each; 40 s: the first again.
    for (int want = 2; want <= 5; ++want) {
        After(10s);
        EXPECT_EQ(probes.calls, want);
    }
    // From then on, every 40 s each.
    After(40s);
    EXPECT_EQ(probes.calls, 9);
}
