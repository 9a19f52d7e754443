#pragma once

#include "core/checks/ChecksConfig.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class Rebooter;
class Core;

// What a failing check makes the service do: ask logind for the reboot, stop the heartbeat so
// the watchdog resets the machine, or ask for the reboot and stop the heartbeat if the service
// still runs escalate-after later. The service keeps running through all of them.
class CheckActions : public QObject {
    Q_OBJECT
public:
    CheckActions(ActionSpec action, Rebooter& rebooter, Core& core);

    // One log line per decision: the check, what it saw, since when, what is done.
    void Take(const QString& check, const QString& seen, const QDateTime& since);

    bool Escalating() const { return escalate_.isActive(); }
    uint64_t Reboots() const { return reboots_; }
    uint64_t Resets() const { return resets_; }

signals:
    // A reboot was asked for or the heartbeat stopped.
    void Taken();

private:
    void StopHeartbeat();

    ActionSpec action_;
    Rebooter& rebooter_;
    Core& core_;
    QTimer escalate_;
    uint64_t reboots_ = 0;
    uint64_t resets_ = 0;
};
