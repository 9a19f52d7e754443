#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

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
