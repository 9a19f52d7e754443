#pragma once

#include "core/checks/MaintenanceHold.h"

// The hold's end in a file of its own, one number: seconds since the epoch. Under
// /var/lib/hangguard (the unit's StateDirectory): systemd empties /run/hangguard when the
// service stops, and a hold must outlive a restart (and a reboot made during maintenance).
class HoldFile final : public HoldStore {
public:
    static constexpr const char* kDefaultPath = "/var/lib/hangguard/hold";

    explicit HoldFile(QString path) : path_(std::move(path)) {}
    std::optional<qint64> Load() override;
    Outcome Save(std::optional<qint64> end) override;

private:
    QString path_;
};
