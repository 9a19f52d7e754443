#pragma once

#include "base/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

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

// What one probe of a check found: healthy or not, and what was seen, for the log.
struct ProbeOutcome {
    bool ok = false;
    QString seen;
};

// Runs a program of checks.conf off the loop: as user, in a session of its own, ended with
// everything it started at the time-out (and when it ends before). done is called later from
// the loop, never inside Run.
class CommandRunner {
public:
    struct Result {
        bool ok = false;
        // What was seen, for the log: "exit status 1", "timed out after 10s", ...
        QString seen;
        // The program never ran (no such user, no such program): the configuration's fault,
        // not a failure of what it checks.
        bool startError = false;
        // What it wrote to stdout and stderr, cut at kOutputCap bytes.
        QByteArray output;
        bool outputCut = false;
    };
    using Done = std::function<void(const Result&)>;
    static constexpr qsizetype kOutputCap = 4096;

    virtual ~CommandRunner() = default;
    virtual void Run(const QStringList& argv, const QString& user, std::chrono::seconds timeout,
                     Done done) = 0;
};
