#pragma once

#include "service/ConsoleView.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct CommandAnswer;

// One health check as `status` tells it.
struct CheckFact {
    enum class State { NotProbed, Healthy, Failed, Failing };
    QString name;
    State state = State::NotProbed;
    // Healthy: since the first success after a failure (or the first probe); Failed and
    // Failing: since the first failure of the run.
    QDateTime since;
    QString seen;
    // Failed: when it is failing.
    QString failAfter;
};

// What `status` tells, gathered either by the command itself (no service runs) or by the
// running service from what it knows; both print it alike.
struct StatusFacts {
    // Set while the service runs.
    std::optional<QDateTime> serviceSince;
    qint64 servicePid = 0;
    // --device, when the command was given one.
    QString onlyDevice;
    ConsoleView view;
    // The maintenance hold's end, while it holds.
    std::optional<QDateTime> holdEnd;
    // The running service's checks: the file, why it was refused (empty: accepted), the action,
    // each check; whether a check's action is under way.
    std::optional<QString> checksFile;
    QString checksRefused;
    QString checksAction;
    std::vector<CheckFact> checks;
    bool actionTaken = false;
    bool resetThisBoot = false;
};

// A reset as status tells it, in ISO 8601: the watchdog's own local time, to the minute.
QString ResetTime(const ResetRecord& record);

// The report's lines, in order, and its exit status: no watchdog, or no answer from it, is a
// failure; the adapters, the baseline and the options are told all the same.
void AddStatus(const StatusFacts& facts, CommandAnswer& answer);
