/*
 * Runs the core as a service, with its options and countdown logged, and ties the health checks,
 * their actions, the maintenance hold and the metrics file to it. Checks come in through
 * UseChecks, directly or from a file's loader, and are replaced as a whole when a reload is
 * accepted; status and the metrics read their live state. UseHold belongs before UseChecks and
 * ShowIn, because both test hold_ once, and UseResetMark before UseChecks and Start, which take
 * mark_ as it then is.
 */
#include "service/Daemon.h"

#include "core/CountdownLengths.h"
#include "core/Log.h"
#include "core/Clock.h"
#include "core/checks/Duration.h"
#include "core/checks/ResetMark.h"
#include "metrics/MetricsFile.h"
#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"
#include "service/StatusReport.h"

namespace {

ErrorSink LogErrors() {
    return [](const QString& message) { qCCritical(lcSession).noquote() << "error:" << message; };
}

} // namespace

Daemon::Daemon(CorePorts& ports) : ports_(ports), core_(ports, LogErrors(), CoreFace::Service()) {
    Bind();
}

void Daemon::Bind() {
    connect(&core_, &Core::Terminating, this, &Daemon::Finished);
    connect(&core_, &Core::OptionsApplied, this, &Daemon::LogOptions);
    connect(&core_, &Core::CountdownChanged, this, &Daemon::LogCountdown);
    connect(&core_, &Core::OpenRefused, this, [](const QString& node) {
        qCCritical(lcDevice).noquote()
            << "the service may not open" << node << "- check the unit's DeviceAllow and the node's"
            << "permissions";
    });
}

void Daemon::LogOptions() const {
    const Options& o = core_.CurrentOptions();
    qCInfo(lcSettings).noquote()
        << QStringLiteral("options: keep on %1, adapter watch %2, shutdown notice %3, "
                          "reboot by program %4, watchdog in reboot %5, count at boot %6, "
                          "countdown %7 minutes")
               .arg(o.keepComputerOn)
               .arg(o.watchAdapters)
               .arg(o.shutdownNotice)
               .arg(o.rebootByProgram)
               .arg(o.useHgInReboot)
               .arg(o.countAdaptersAtBoot)
               .arg(AdapterCountdown{o.countdownChoice}.Minutes());
}

void Daemon::LogCountdown(const CountdownState& c) {
    if (c.onWholeMinute) {
        qCInfo(lcAdapters).noquote() << "countdown:" << c.timeLeft << "left";
    }
}

void Daemon::UseChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner) {
    // The old checks go first, as their ActionDue is connected to the actions that the next line
    // replaces.
    checks_.reset();
    // config.action is read here, before config is moved into the checks below.
    actions_ = std::make_unique<CheckActions>(config.action, *ports_.rebooter, core_, mark_);
    checks_ = std::make_unique<HealthChecks>(std::move(config), probes, runner, *ports_.echo,
                                             *ports_.clock);
    connect(checks_.get(), &HealthChecks::ActionDue, actions_.get(), &CheckActions::Take);
    if (hold_) {
        checks_->SetHold([this] { return hold_->Held(); });
    }
    ShowChecks();
    // After Start a reload's checks begin at once; before it, Start begins them.
    if (started_) {
        checks_->Start(HealthChecks::FirstProbes::Spread);
    }
}

void Daemon::UseChecksFile(QString file, ChecksLoader load, HealthProbes& probes,
                           CommandRunner& runner) {
    // Loader, probes and runner are kept before the first reading, so a refused file can still be
    // taken by a later Reload.
    checksFile_ = std::move(file);
    load_ = std::move(load);
    probes_ = &probes;
    runner_ = &runner;
    const Result<ChecksConfig> config = load_();
    if (!config) {
        refused_ = config.Why();
        qCCritical(lcSession).noquote()
            << "health checks refused:" << refused_
            << "- the watchdog is fed without checks; mend the file, then reload the service";
        return;
    }
    refused_.clear();
    if (!config->checks.empty()) {
        UseChecks(*config, probes, runner);
    }
}

void Daemon::Reload(CommandAnswer& answer) {
    if (!load_) {
        answer.Fail(ServiceExit::kError, QStringLiteral("this service reads no checks' file"));
        return;
    }
    // Start withholds the notices too when it finds a reset mark of this boot, so a reload is
    // refused then as well.
    if (core_.NoticesWithheld()) {
        qCWarning(lcSession) << "reload refused: a health check's action is under way";
        answer.Fail(ServiceExit::kError,
                    QStringLiteral("a health check's action is under way: the checks stay"));
        return;
    }
    const Result<ChecksConfig> config = load_();
    if (!config) {
        const QString& why = config.Why();
        // checks_ is left alone here; only the reason changes, and it reaches status and the
        // metrics.
        refused_ = why;
        qCCritical(lcSession).noquote()
            << "health checks refused at the reload:" << why
            << (checks_ ? "- the running checks stay" : "- the watchdog is fed without checks");
        if (metrics_) {
            metrics_->WriteSoon();
        }
        answer.Fail(ServiceExit::kError, QStringLiteral("checks refused: %1").arg(why));
        return;
    }
    refused_.clear();
    qCInfo(lcSession).noquote() << "health checks read again from" << checksFile_ << "-"
                                << config->checks.size() << "checks";
    // UseChecks is not called for an empty list: both objects are dropped instead, the checks
    // before the actions they signal, and the figures then leave out checks and actions.
    if (config->checks.empty()) {
        checks_.reset();
        actions_.reset();
        if (metrics_) {
            metrics_->WriteSoon();
        }
    } else {
        UseChecks(*config, *probes_, *runner_);
    }
    answer.Out(
        QStringLiteral("%1: read again, %2 checks").arg(checksFile_).arg(config->checks.size()));
}

void Daemon::AddTo(StatusFacts& f) const {
    // Without a loader and without checks the facts keep their defaults. With a refused file and
    // no checks, the file, the reason and the action flags are still told.
    if (!load_ && !checks_) {
        return;
    }
    f.checksFile = checksFile_;
    f.checksRefused = refused_;
    f.actionTaken = core_.NoticesWithheld();
    f.resetThisBoot = resetThisBoot_;
    if (!checks_) {
        return;
    }
    f.checksAction = ActionName(checks_->Config().action.what);
    const auto& specs = checks_->Config().checks;
    const auto& states = checks_->States();
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& st = states[i];
        CheckFact c;
        c.name = specs[i].name;
        c.seen = st.seen;
        // failing is tested first, as failingSince can be valid in both cases. A check with a
        // failAfter of 5 minutes that began to fail 2 minutes ago has failingSince set but failing
        // still false, so it is told as Failed together with its limit. With neither time valid,
        // the state stays at its default.
        if (st.failing) {
            c.state = CheckFact::State::Failing;
            c.since = st.failingSince;
        } else if (st.failingSince.isValid()) {
            c.state = CheckFact::State::Failed;
            c.since = st.failingSince;
            c.failAfter = DurationText(specs[i].failAfter);
        } else if (st.healthySince.isValid()) {
            c.state = CheckFact::State::Healthy;
            c.since = st.healthySince;
        }
        f.checks.push_back(c);
    }
}

void Daemon::UseHold(HoldStore& store) {
    hold_ = std::make_unique<MaintenanceHold>(store, *ports_.clock);
    // Asks hold_ at each call, so a hold begun or ended later counts without setting this again.
    core_.SetCountdownHold([this] { return hold_->Held(); });
}

void Daemon::ShowIn(MetricsFile& metrics) {
    metrics_ = &metrics;
    // Reads hold_, checks_ and actions_ afresh for each snapshot, and so follows the new objects
    // of a reload.
    metrics.AddFigures([this](MetricsSnapshot& s) {
        if (hold_) {
            const auto end = hold_->End();
            s.holdEnd = end ? end->toSecsSinceEpoch() : 0;
        }
        if (load_) {
            s.checksLoaded = refused_.isEmpty();
        }
        // This test covers actions_ as well: the two are set and dropped together.
        if (!checks_) {
            return;
        }
        const auto& specs = checks_->Config().checks;
        const auto& states = checks_->States();
        for (size_t i = 0; i < specs.size(); ++i) {
            const auto& st = states[i];
            for (qsizetype h = 0; h < specs[i].hosts.size(); ++h) {
                s.ping.push_back({specs[i].hosts[h], st.hostsUp[size_t(h)]});
            }
            s.checks.push_back({specs[i].name, !st.failing, int64_t(checks_->FailingFor(i).count()),
                                !st.notStarted.isEmpty()});
        }
        s.actions = {{QStringLiteral("repair"), checks_->Repairs()},
                     {QStringLiteral("reboot"), actions_->Reboots()},
                     {QStringLiteral("reset"), actions_->Resets()},
                     {QStringLiteral("log"), actions_->Logged()}};
    });
    if (hold_) {
        connect(hold_.get(), &MaintenanceHold::Changed, &metrics,
                [&metrics] { metrics.WriteSoon(); });
    }
    ShowChecks();
}

void Daemon::ShowChecks() {
    // UseChecks and ShowIn both call this, and whichever comes second finds both sides there.
    // Connections of replaced checks and actions ended with those objects, so a reload doesn't
    // double the writes.
    if (!metrics_ || !checks_) {
        return;
    }
    MetricsFile* metrics = metrics_;
    const auto changed = [metrics] { metrics->WriteSoon(); };
    connect(checks_.get(), &HealthChecks::Changed, metrics, changed);
    connect(actions_.get(), &CheckActions::Taken, metrics, changed);
    metrics->WriteSoon();
}

void Daemon::Start() {
    if (mark_ && mark_->ThisBoot()) {
        // A restart (a crash, a kill, an upgrade) after a reset decided in this boot: feeding
        // again would undo it.
        resetThisBoot_ = true;
        qCCritical(lcSession) << "a health check's reset was decided in this boot - the heartbeat "
                                 "stays stopped, the watchdog resets the machine";
        // Withheld as well as stopped: the flag also makes Reload refuse and status tell that an
        // action was taken.
        core_.WithholdNotices();
        core_.StopHeartbeat();
    }
    // An error in the core's start goes to the log, and the device watch and the checks still
    // begin.
    RunGuarded(LogErrors(), [this] { core_.Start(); });
    core_.WatchDevices();
    started_ = true;
    if (checks_) {
        checks_->Start(HealthChecks::FirstProbes::Spread);
    }
}

void Daemon::Stop() {
    // Once the core was asked to end, a further stop does nothing.
    if (core_.TerminateRequested()) {
        return;
    }
    qCInfo(lcSession) << "ending: the service is stopped";
    // After a check's action the core sends no notice: the watchdog goes on counting, so a
    // reboot that hangs is still reset.
    RunGuarded(LogErrors(), [&] { core_.Stop(true); });
}
