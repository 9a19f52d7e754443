#pragma once

#include "core/Core.h"
#include "core/checks/CheckActions.h"
#include "core/checks/HealthChecks.h"
#include "core/checks/MaintenanceHold.h"

#include <QObject>
#include <memory>

class MetricsFile;

// The core driven without a window: the desktop program's start-up with nothing shown, the
// countdown logged instead of shown, and the service's two endings.
class Daemon : public QObject {
    Q_OBJECT
public:
    explicit Daemon(CorePorts& ports);

    // The health checks of checks.conf, started with the service; without a call (no checks)
    // nothing of them runs.
    void UseChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner);
    HealthChecks* checks() { return checks_.get(); }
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
    void LogOptions() const;
    void LogCountdown();

    CorePorts& ports_;
    Core core_;
    std::unique_ptr<MaintenanceHold> hold_;
    std::unique_ptr<HealthChecks> checks_;
    std::unique_ptr<CheckActions> actions_;
};
