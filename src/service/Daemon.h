#pragma once

#include "core/Core.h"
#include "core/checks/CheckActions.h"
#include "core/checks/HealthChecks.h"
#include "core/checks/MaintenanceHold.h"
#include "service/ChecksControl.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class MetricsFile;
class ResetMark;

// The core driven without a window: the desktop program's start-up with nothing shown, the
// countdown logged instead of shown, and the service's two endings.
class Daemon : public QObject, public ChecksControl {
    Q_OBJECT
public:
    // Reads the checks' file: the checks, or why the file is refused.
    using ChecksLoader = std::function<Result<ChecksConfig>()>;

    explicit Daemon(CorePorts& ports);

    // The health checks of checks.conf, started with the service; without a call (no checks)
    // nothing of them runs.
    void UseChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner);
    HealthChecks* checks() { return checks_.get(); }
    // The checks of the file named file, read by load now and again at each Reload. A refused
    // file never unguards: the service feeds the watchdog without checks, says why as
    // critical, and shows it in the metrics and in status.
    void UseChecksFile(QString file, ChecksLoader load, HealthProbes& probes,
                       CommandRunner& runner);
    // Reads the file again: its checks replace the running ones when it is accepted; refused,
    // the running ones stay. Nothing is read while a check's action is under way.
    void Reload(CommandAnswer& answer) override;
    void AddTo(StatusFacts& facts) const override;
    // Where a reset is kept for restarts within the boot; one kept from before stops the
    // heartbeat at the start. Before UseChecks.
    void UseResetMark(ResetMark& mark) { mark_ = &mark; }
    // The maintenance hold, kept in store: it pauses the checks' actions and the adapter
    // countdown. Before UseChecks.
    void UseHold(HoldStore& store);
    MaintenanceHold* hold() { return hold_.get(); }
    // The checks' and the hold's figures in the metrics file, written again when they change.
    void ShowIn(MetricsFile& metrics);

    // Settings, census, stored options, the start-up check, then the first device scan from
    // the event loop. An error is logged and the start goes on: feeding comes first.
    void Start();
    // A plain stop (not a shutdown): the exit notice, so the watchdog stops counting, then
    // the end.
    void Stop();

    Core& core() { return core_; }

signals:
    // The service is to end; the loop stops.
    void Finished();

private:
    void Bind();
    // What the checks' figures and changes reach: the metrics file, when there is one.
    void ShowChecks();
    void LogOptions() const;
    void LogCountdown(const CountdownState& countdown);

    CorePorts& ports_;
    Core core_;
    std::unique_ptr<MaintenanceHold> hold_;
    std::unique_ptr<HealthChecks> checks_;
    std::unique_ptr<CheckActions> actions_;
    ResetMark* mark_ = nullptr;
    MetricsFile* metrics_ = nullptr;
    bool started_ = false;
    // The file's reader (none: checks given directly, or none at all).
    QString checksFile_;
    ChecksLoader load_;
    HealthProbes* probes_ = nullptr;
    CommandRunner* runner_ = nullptr;
    // Why the file was refused at its last reading; empty when accepted.
    QString refused_;
    bool resetThisBoot_ = false;
};
