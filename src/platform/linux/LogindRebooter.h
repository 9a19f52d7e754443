#pragma once

#include "core/adapters/Rebooter.h"

#include "base/OffThread.h"

#include <QObject>
#include <QString>

// Asks systemd-logind for a reboot (Manager.Reboot, not interactive) over the system bus.
class LogindRebooter : public Rebooter {
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit LogindRebooter(QString busAddress = QString());
    // Waits for a request under way, so that it reaches logind before the program ends.
    ~LogindRebooter() override;

    // Sends Reboot(false) from a thread of its own and returns at once, true: a hung bus must
    // not freeze the window. It is asked whatever CanReboot says; the answer goes to stderr,
    // with CanReboot's when logind refuses. A request under way is not sent twice.
    bool Reboot() override;
    // The same request; answered on this thread once logind has answered (false: refused, no
    // bus, or a request already under way).
    void RebootAnswered(std::function<void(bool accepted)> answered) override;

    // Waits for the answer to the last request: true when logind accepted it; false when it
    // refused, couldn't be reached, or nothing was asked.
    bool WaitForAnswer();
    // True once the last request has its answer (or none was asked).
    bool Answered() const;

private:
    QString busAddress_;
    QString connectionName_;
    OffThread<bool> answer_{OffThread<bool>::AtEnd::Wait};
    // The answers given back: delivered on the thread that asked.
    QObject context_;
    OffThread<bool> answered_{&context_, OffThread<bool>::AtEnd::Wait};
};
