#pragma once

#include "core/checks/HealthProbes.h"

// The file's modification time by stat(2), the load by sysinfo(2) (the unit's ProcSubset=pid
// hides /proc/loadavg), MemAvailable from /proc/meminfo.
class LinuxHealthProbes final : public HealthProbes {
public:
    std::optional<QDateTime> ModifiedAt(const QString& path, QString* why) override;
    std::optional<double> Load5(QString* why) override;
    std::optional<qint64> MemAvailable(QString* why) override;
};
