#pragma once

#include "core/CountdownLengths.h"
#include "core/Options.h"
#include "core/StatisticsRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct CommandAnswer;
class StoredSettings;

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
    QString settingsPath;
    // --device, when the command was given one.
    QString onlyDevice;
    QStringList watchdogs;
    // The row of the watchdog asked (or fed); -1 with none.
    int activeRow = -1;
    QString device;
    bool answered = false;
    int firmware = 0;
    DeviceCountdown countdown;
    bool sound = false;
    std::vector<Protocol::StatisticsRecord> resets;
    int adapters = 0;
    int baseline = 0;
    QString baselineDate;
    Options options;
    // The adapter countdown's time left, while it runs.
    std::optional<QString> countdownLeft;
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

// The report's lines, in order, and its exit status: no watchdog, or no answer from it, is a
// failure; the adapters, the baseline and the options are told all the same.
void AddStatus(const StatusFacts& facts, CommandAnswer& answer);
