#include "service/Daemon.h"

#include "core/Log.h"
#include "core/Clock.h"
#include "core/device/HidController.h"
#include "metrics/MetricsFile.h"

namespace {

// Half-second ticks in a minute.
constexpr int kTicksPerMinute = 120;

ErrorSink LogErrors() {
    return [](const QString& message) { qCCritical(lcSession).noquote() << "error:" << message; };
}

} // namespace

Daemon::Daemon(CorePorts& ports) : core_(state_, ports, LogErrors()) {
    Bind();
}

void Daemon::Bind() {
    connect(&core_, &Core::Terminating, this, &Daemon::Finished);
    connect(&core_.device, &DeviceSession::CloseRequested, this, [this] {
        // As the window's close: the shutdown notice under its options, then the end.
        RunGuarded(LogErrors(), [this] { core_.CloseNotice(); });
        core_.Terminate();
    });
    // After the core's own handler, which logs the start while nothing is shown yet.
    connect(&core_.adapters, &AdapterWatch::LossDetected, this, [this] {
        core_.countdown.SetShown(true);
        core_.countdown.TakeLengthOnShow();
    });
    connect(&core_.countdown, &Countdown::Changed, this, &Daemon::LogCountdown);
    connect(&core_.device, &DeviceSession::OpenRefused, this, [](const QString& node) {
        qCCritical(lcDevice).noquote()
            << "the service may not open" << node << "- check the unit's DeviceAllow and the node's"
            << "permissions";
    });
}

void Daemon::LogCountdown() {
    const Countdown& c = core_.countdown;
    if (c.Shown() && c.Position() > 0 && c.Position() % kTicksPerMinute == 0) {
        qCInfo(lcAdapters).noquote() << "countdown:" << c.TimeLeft() << "left";
    }
}

void Daemon::UseChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner) {
    actions_ = std::make_unique<CheckActions>(config.action, *core_.ports.rebooter, core_.device);
    checks_ = std::make_unique<HealthChecks>(std::move(config), probes, runner, *core_.ports.echo,
                                             *core_.ports.clock);
    connect(checks_.get(), &HealthChecks::ActionDue, actions_.get(), &CheckActions::Take);
    if (hold_) {
        checks_->SetHold([this] { return hold_->Held(); });
    }
}

void Daemon::UseHold(HoldStore& store) {
    hold_ = std::make_unique<MaintenanceHold>(store, *core_.ports.clock);
    core_.countdown.SetHoldProbe([this] { return hold_->Held(); });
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
        const QDateTime now = core_.ports.clock->Now();
        const auto& specs = checks_->Config().checks;
        const auto& states = checks_->States();
        for (size_t i = 0; i < specs.size(); ++i) {
            const auto& st = states[i];
            for (qsizetype h = 0; h < specs[i].hosts.size(); ++h) {
                s.ping.push_back({specs[i].hosts[h], st.hostsUp[size_t(h)]});
            }
            s.checks.push_back({specs[i].name, !st.failing,
                                st.failingSince.isValid()
                                    ? std::max<int64_t>(0, st.failingSince.secsTo(now))
                                    : 0});
        }
        s.actions = {{QStringLiteral("repair"), checks_->Repairs()},
                     {QStringLiteral("reboot"), actions_->Reboots()},
                     {QStringLiteral("reset"), actions_->Resets()}};
    });
    const auto changed = [&metrics] { metrics.Changed(); };
    if (hold_) {
        connect(hold_.get(), &MaintenanceHold::Changed, &metrics, changed);
    }
    if (checks_) {
        connect(checks_.get(), &HealthChecks::Changed, &metrics, changed);
        connect(actions_.get(), &CheckActions::Taken, &metrics, changed);
    }
}

void Daemon::Start() {
    RunGuarded(LogErrors(), [this] {
        const StoredSettings stored = core_.LoadSettings();
        core_.ApplyStoredOptions(stored);
        const Options& o = core_.options;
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
                   .arg(o.countdownChoice >= 0 ? o.countdownChoice + 2 : 0);
        // No window to wait for: the countdown can run from the first tick.
        core_.SetCountdownReady(true);
        core_.StartupCheck();
    });
    core_.ports.hid->Start();
    if (checks_) {
        checks_->Start();
    }
}

void Daemon::Stop() {
    if (core_.TerminateRequested()) {
        return;
    }
    qCInfo(lcSession) << "ending: the service is stopped";
    if (checks_ && checks_->ActionGiven()) {
        // A stop on the way to the reboot a check asked for: the watchdog goes on counting, so a
        // reboot that hangs is still reset.
        qCWarning(lcSession) << "no exit notice: a health check's action is under way";
    } else if (state_.DeviceReady) {
        RunGuarded(LogErrors(), [this] { core_.device.SendExitNotice(); });
        qCInfo(lcSession) << "exit notice sent to the watchdog";
    }
    core_.Terminate();
}
