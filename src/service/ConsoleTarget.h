#pragma once

#include "core/ConsoleCore.h"
#include "service/ConsoleView.h"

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
    void ReplyReceived(const DeviceSettings& reply);
    void RecordReceived();
    void StatisticsCleared();
};
