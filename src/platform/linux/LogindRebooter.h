#pragma once

#include "core/adapters/Rebooter.h"

#include <QString>

// Asks systemd-logind for a reboot (Manager.Reboot, not interactive) over the system bus.
class LogindRebooter : public Rebooter {
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit LogindRebooter(QString busAddress = QString());
    ~LogindRebooter() override;

    // True only when logind accepted the request; false when logind says it can't reboot,
    // refuses (not authorised) or can't be reached.
    bool Reboot() override;

private:
    QString busAddress_;
    QString connectionName_;
};
