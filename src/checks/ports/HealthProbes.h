#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// What the file, load, memory, temperature and pidfile checks read of the system. Each answer is
// nothing, with why set, when the system can't tell. The reads may block (a file on a server gone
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
    virtual std::optional<QDateTime> ModifiedAt(const QString& path, QString* why) = 0;
    // The 1-, 5- and 15-minute load averages.
    virtual std::optional<LoadAverages> Loads(QString* why) = 0;
    // sensor: an hwmon chip's name and input ("amdgpu temp1"): the hottest of the chips of that
    // name (a rig has several GPUs alike); or the path of a file in millidegrees Celsius.
    virtual std::optional<Reading> Temperature(const QString& sensor, QString* why) = 0;
    // The process whose id the file holds, while it runs.
    virtual std::optional<qint64> PidfileProcess(const QString& path, QString* why) = 0;
    // MemAvailable, in bytes.
    virtual std::optional<qint64> MemAvailable(QString* why) = 0;
};
