#pragma once

#include "core/ConsoleCore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What differs between a command told by the running service and one that works alone, as
// data: each command is written once against ConsoleTarget.
struct ConsoleSide {
    // The settings folder, made when missing before a command that writes HG.ini.
    QString settingsFolder;
    // The running service: since when, its process id; none alone.
    std::optional<QDateTime> serviceSince;
    qint64 servicePid = 0;
    // --device of a command alone, named in "no watchdog found at".
    QString onlyDevice;
    // status asks the watchdog, waits for its list and counts the adapters itself (alone), or
    // tells what the service holds.
    bool statusAsks = false;
    // The first settings reply after a change tells what the watchdog holds (alone, nobody else
    // asks); beside the service a reply already on its way may still tell the former value.
    bool firstReplyCounts = false;
    // How a set option takes effect.
    QString optionTaken;
    // Why hold and reload are refused where there is no hold or no checks.
    QString noHold;
    QString noChecks;
};

// What a console command reads of its target now.
struct ConsoleView {
    QString settingsPath;
    Options options;
    int adapters = 0;
    AdapterBaseline baseline;
    // The adapter countdown's time left, while it runs.
    std::optional<QString> countdownLeft;
    // The watchdogs held, in list order: names and nodes.
    QStringList watchdogs;
    QStringList nodes;
    // The node of the one asked (or fed); empty with none.
    QString node;
    std::optional<DeviceSettings> reply;
    std::vector<ResetRecord> resets;
};
