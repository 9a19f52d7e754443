#pragma once

#include "core/ConsoleCore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class ChecksControl;
class MaintenanceHold;
struct ConsoleOption;

// What differs between a command told by the running service and one that works alone, as
// data: each command is written once against ConsoleTarget.
struct ConsoleSide {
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
    int baseline = 0;
    QString baselineDate;
    // The adapter countdown's time left, while it runs.
    std::optional<QString> countdownLeft;
    // The watchdogs held, in list order: names and nodes.
    QStringList watchdogs;
    QStringList nodes;
    // The node of the one asked (or fed); empty with none.
    QString node;
    std::optional<WatchdogReply> reply;
    std::vector<ResetRecord> resets;
};

// What a console command works on: the running service's core, or the console's own. Each
// waits for the watchdog by its signals, on the loop; nothing here waits.
class ConsoleTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const ConsoleSide& Side() const = 0;

    virtual ConsoleView View() const = 0;

    // ---- The settings file and the adapters. A refused write throws HgError.
    // Read where a command needs them (alone); the service read them at its start.
    virtual void ReadSettings() = 0;
    // stored: the value as HG.ini keeps it (1/0, a choice).
    virtual void SetOption(const ConsoleOption& option, int stored) = 0;
    // done, from the loop or at once, when every write asked so far has ended: with the first
    // refusal's text, empty when all wrote.
    virtual void AfterWrites(std::function<void(const QString& error)> done) = 0;
    virtual void RecountAdapters() = 0;
    virtual void SaveBaseline() = 0;

    // ---- The watchdog.
    // False until the watchdogs were looked for: ScanWatchdogs looks, then Scanned.
    virtual bool WatchdogsScanned() const = 0;
    virtual void ScanWatchdogs() = 0;
    // The settings asked at once; withList: the reset list too, when it is due.
    virtual void AskSettings(bool withList) = 0;
    virtual void SetSound(bool on) = 0;
    virtual void SetDeviceCountdown(DeviceCountdown countdown) = 0;
    virtual void ClearStatistics() = 0;

    // ---- The running service's own; none alone.
    virtual MaintenanceHold* Hold() = 0;
    virtual ChecksControl* Checks() = 0;
    virtual QDateTime Now() const = 0;

signals:
    void Scanned();
    void ReplyReceived(const WatchdogReply& reply);
    void RecordReceived();
    void StatisticsCleared();
};
