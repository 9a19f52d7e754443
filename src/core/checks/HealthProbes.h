#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// What the file, load and memory checks read of the system. Each answer is nothing, with why
// set, when the system can't tell.
class HealthProbes {
public:
    virtual ~HealthProbes() = default;
    virtual std::optional<QDateTime> ModifiedAt(const QString& path, QString* why) = 0;
    virtual std::optional<double> Load5(QString* why) = 0;
    // MemAvailable, in bytes.
    virtual std::optional<qint64> MemAvailable(QString* why) = 0;
};

// Runs a program of checks.conf off the loop: as user, in a process group of its own, ended
// with its children at the time-out. done is called later from the loop, never inside Run.
class CommandRunner {
public:
    struct Result {
        bool ok = false;
        // What was seen, for the log: "exit status 1", "timed out after 10s", ...
        QString seen;
        // The program could not be started at all (its user or program gone, the user not
        // to be become): a fault of the configuration, not a failure of what it checks.
        bool notStarted = false;
    };
    using Done = std::function<void(const Result&)>;

    virtual ~CommandRunner() = default;
    virtual void Run(const QStringList& argv, const QString& user, std::chrono::seconds timeout,
                     Done done) = 0;
};
