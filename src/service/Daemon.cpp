#include "service/Daemon.h"

#include "core/CountdownLengths.h"
#include "core/Log.h"
#include "core/Clock.h"
#include "core/device/HidController.h"
#include "metrics/MetricsFile.h"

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
    connect(&core_.AdapterLossCountdown(), &Countdown::Changed, this, &Daemon::LogCountdown);
    connect(&core_.Device(), &DeviceSession::OpenRefused, this, [](const QString& node) {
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

void Daemon::LogCountdown() {
    const Countdown& c = core_.AdapterLossCountdown();
    if (c.OnWholeMinute()) {
        qCInfo(lcAdapters).noquote() << "countdown:" << c.TimeLeft() << "left";
    }
}

void Daemon::UseChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner) {
    actions_ = std::make_unique<CheckActions>(config.action, *ports_.rebooter, core_);
    checks_ = std::make_unique<HealthChecks>(std::move(config), probes, runner, *ports_.echo,
                                             *ports_.clock);
    connect(checks_.get(), &HealthChecks::ActionDue, actions_.get(), &CheckActions::Take);
    if (hold_) {
        checks_->SetHold([this] { return hold_->Held(); });
    }
}

void Daemon::UseHold(HoldStore& store) {
    hold_ = std::make_unique<MaintenanceHold>(store, *ports_.clock);
    core_.SetCountdownHold([this] { return hold_->Held(); });
}

void Daemon::ShowIn(MetricsFile& metrics) {
    metrics.AddFigures([this](MetricsSnapshot& s) {
        if (hold_) {
            const auto end = hold_->End();
            s.holdEnd = end ? end->toSecsSinceEpoch() : 0;
        }
        if (!checks_) {
            return;
        }
        const QDateTime now = ports_.clock->Now();
        const auto& specs = checks_->Config().checks;
        const auto& states = checks_->States();
        for (size_t i = 0; i < specs.size(); ++i) {
            const auto& st = states[i];
            for (qsizetype h = 0; h < specs[i].hosts.size(); ++h) {
                s.ping.push_back({specs[i].hosts[h], st.hostsUp[size_t(h)]});
            }
            s.checks.push_back(
                {specs[i].name, !st.failing,
                 st.failingSince.isValid() ? std::max<int64_t>(0, st.failingSince.secsTo(now)) : 0,
                 !st.notStarted.isEmpty()});
        }
        s.actions = {{QStringLiteral("repair"), checks_->Repairs()},
                     {QStringLiteral("reboot"), actions_->Reboots()},
                     {QStringLiteral("reset"), actions_->Resets()}};
    });
    const auto changed = [&metrics] { metrics.WriteSoon(); };
    if (hold_) {
        connect(hold_.get(), &MaintenanceHold::Changed, &metrics, changed);
    }
    if (checks_) {
        connect(checks_.get(), &HealthChecks::Changed, &metrics, changed);
        connect(actions_.get(), &CheckActions::Taken, &metrics, changed);
    }
}

void Daemon::Start() {
    RunGuarded(LogErrors(), [this] { core_.Start(); });
    core_.WatchDevices();
    if (checks_) {
        checks_->Start();
    }
}

void Daemon::Stop() {
    if (core_.TerminateRequested()) {
        return;
    }
    // A stop on the way to the reboot a check asked for: the watchdog goes on counting, so a
    // reboot that hangs is still reset.
    const bool actionUnderWay = checks_ && checks_->ActionGiven();
    qCInfo(lcSession) << "ending: the service is stopped";
    if (actionUnderWay) {
        qCWarning(lcSession) << "no exit notice: a health check's action is under way";
    }
    RunGuarded(LogErrors(), [&] { core_.Stop(!actionUnderWay); });
}
