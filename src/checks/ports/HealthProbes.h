#pragma once

#include "base/Result.h"

#include <QDateTime>
#include <QString>

// What the file, load, memory, temperature and pidfile checks read of the system. Each answer is
// why not when the system can't tell. The reads may block (a file on a server gone
// away): they are called on the checks' worker threads, never on the loop that feeds, several at
// once, so an implementation keeps no state that two reads share.
class HealthProbes {
public:
    struct LoadAverages {
        double one = 0;
        double five = 0;
        double fifteen = 0;
    };
    struct Reading {
        double celsius = 0;
        // Where it was read: the hwmon folder or the path.
        QString where;
    };

    virtual ~HealthProbes() = default;
    virtual Result<QDateTime> ModifiedAt(const QString& path) = 0;
    // The 1-, 5- and 15-minute load averages.
    virtual Result<LoadAverages> Loads() = 0;
    // sensor: an hwmon chip's name and input ("amdgpu temp1"): the hottest of the chips of that
    // name (a rig has several GPUs alike); or the path of a file in millidegrees Celsius.
    virtual Result<Reading> Temperature(const QString& sensor) = 0;
    // The process whose id the file holds, while it runs.
    virtual Result<qint64> PidfileProcess(const QString& path) = 0;
    // MemAvailable, in bytes.
    virtual Result<qint64> MemAvailable() = 0;
};
