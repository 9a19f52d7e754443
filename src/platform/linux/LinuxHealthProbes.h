#pragma once

#include "core/checks/HealthProbes.h"

// The file's modification time by stat(2), the load by sysinfo(2) (the unit's ProcSubset=pid
// hides /proc/loadavg), MemAvailable from /proc/meminfo.
// Temperatures from the hwmon class (each chip's name file, its tempN_input in millidegrees); a
// pidfile's process by kill(pid, 0), which ProtectProc=invisible doesn't hide as it hides /proc.
class LinuxHealthProbes final : public HealthProbes {
public:
    static constexpr const char* kHwmonRoot = "/sys/class/hwmon";

    explicit LinuxHealthProbes(QString hwmonRoot = QString::fromLatin1(kHwmonRoot))
        : hwmonRoot_(std::move(hwmonRoot)) {}
    Result<QDateTime> ModifiedAt(const QString& path) override;
    Result<LoadAverages> Loads() override;
    Result<qint64> MemAvailable() override;
    Result<Reading> Temperature(const QString& sensor) override;
    Result<qint64> PidfileProcess(const QString& path) override;

private:
    QString hwmonRoot_;
};
