#pragma once

#include "core/AdapterBaseline.h"
#include "core/CoreView.h"
#include "core/CountdownLengths.h"
#include "core/ErrorSink.h"
#include "core/Options.h"
#include "core/adapters/AdapterWatch.h"
#include "core/device/DeviceSession.h"
#include "core/device/Protocol.h"
#include "core/settings/Settings.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class AdapterSource;
class Clock;
class HidController;

// One reset of the watchdog's list: the watchdog's local date and time.
using ResetRecord = Protocol::StatisticsRecord;

// The core's parts that a command at the console needs, without the beat: the settings file,
// the adapter watch and the watchdog link. It asks the watchdog and never feeds it.
class ConsoleCore : public QObject {
    Q_OBJECT
public:
    ConsoleCore(HidController& hid, AdapterSource& adapters, Clock& clock, const QString& folder,
                ErrorSink errors);
    ~ConsoleCore() override;

    // The settings read, the options and the baseline taken from them.
    void LoadSettings();
    void WriteOption(Setting setting, bool value);
    void WriteOption(Setting setting, int value);
    void RecountAdapters();
    void SaveBaseline();

    // The first enumeration, from the event loop; Rescanned after each.
    void WatchDevices();
    // The settings (and the reset list, when due) asked at once.
    void AskSettings();
    // No reset list asked with the next requests.
    void SkipStatistics();
    void SetSound(bool on);
    void SetDeviceCountdown(DeviceCountdown countdown);
    bool ClearStatistics();

    // ---- What it knows now.
    const Options& CurrentOptions() const { return options_; }
    bool DeviceReady() const;
    // The watchdogs held, in list order: their names and their nodes.
    QStringList DeviceNames() const;
    QStringList DeviceNodes() const;
    // The node of the watchdog asked; empty with none.
    QString ActiveNode() const;
    // The last settings reply of this run; none before it.
    std::optional<DeviceSettings> LastReply() const;
    const std::vector<ResetRecord>& ResetRecords() const;
    int AdapterCount() const;
    const AdapterBaseline& Baseline() const;
    QString SettingsPath() const;

signals:
    void Rescanned();
    void ReplyReceived(const DeviceSettings& reply);
    void RecordReceived();
    void StatisticsCleared();

private:
    Options options_;
    HidController& hid_;
    QString folder_;
    Settings settings_;
    DeviceSession device_;
    AdapterWatch adapters_;
};
