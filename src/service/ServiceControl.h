#pragma once

#include "service/ConsoleRun.h"
#include "service/ServiceArgs.h"
#include "service/ServiceTarget.h"

#include <QObject>
#include <deque>
#include <memory>
#include <optional>

class ControlChannel;
class Core;
class Clock;
class MaintenanceHold;
class ChecksControl;

// The running service's answers to the console's commands: it is the watchdog's one writer, so
// a command never opens the device beside it (hidraw gives every reader a copy of each report,
// and the service would count the command's records again). Each command is carried out by its
// core (ServiceTarget), one at a time, waiting for the watchdog on the event loop so that the
// heartbeat never waits for it. A command that writes HG.ini is answered once the core's write
// has ended (it runs off the loop), or after ConsoleRun::kWriteWaitMs with it still under way.
class ServiceControl : public QObject {
    Q_OBJECT
public:
    // settingsFolder: as the core's, made when a command writes and it is missing.
    ServiceControl(Core& core, Clock& clock, ControlChannel& channel, QString settingsFolder,
                   qint64 pid);
    ~ServiceControl() override;

    // The hold that `hold` sets and `status` tells; none: `hold` is refused.
    void SetHold(MaintenanceHold* hold) { target_.SetHold(hold); }
    // The checks that `status` tells and `reload` reads again; none: `reload` is refused.
    void SetChecks(ChecksControl* checks) { target_.SetChecks(checks); }

private:
    void Take(quint64 request, const QByteArray& text);
    void Next();
    void Answered(const CommandAnswer& answer);

    ServiceTarget target_;
    ControlChannel& channel_;
    std::deque<std::pair<quint64, ServiceArgs>> queue_;
    std::optional<quint64> current_;
    std::unique_ptr<ConsoleRun> run_;
};
