#pragma once

#include "checks/ChecksConfig.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class Heartbeat;
class Rebooter;
class ResetMark;

// What a failing check makes the service do: ask logind for the reboot, stop the heartbeat so
// the watchdog resets the machine, ask for the reboot and stop the heartbeat if the service
// still runs escalate-after later, or only log (a dry run). From the decision on, no ending of
// the service sends a notice: the watchdog keeps counting through the reboot, so a reboot that
// hangs is still reset. A reset is kept with the boot, so a restart doesn't feed again.
class CheckActions : public QObject {
    Q_OBJECT
public:
    // mark: where a reset is kept; none: it holds for this run only.
    CheckActions(ActionSpec action, Rebooter& rebooter, Heartbeat& heartbeat,
                 ResetMark* mark = nullptr);

    // One log line per decision: the check, what it saw, since when, what is done.
    void Take(const QString& check, const QString& seen, const QDateTime& since);

    bool Escalating() const { return escalate_.isActive(); }
    uint64_t Reboots() const { return reboots_; }
    uint64_t Resets() const { return resets_; }
    // Failing checks that were only logged (do = log).
    uint64_t Logged() const { return logged_; }

signals:
    // A reboot was asked for, the heartbeat stopped, or a dry run logged.
    void Taken();

private:
    void AskReboot(const QString& line);
    void RebootRefused();
    void StopHeartbeat();

    ActionSpec action_;
    Rebooter& rebooter_;
    Heartbeat& heartbeat_;
    ResetMark* mark_;
    QTimer escalate_;
    uint64_t reboots_ = 0;
    uint64_t resets_ = 0;
    uint64_t logged_ = 0;
};
