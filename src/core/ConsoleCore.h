#pragma once

#include "core/CountdownLengths.h"
#include "core/ErrorSink.h"
#include "core/Options.h"
#include "core/adapters/AdapterWatch.h"
#include "core/device/DeviceSession.h"
#include "core/settings/Settings.h"

#include <QObject>
#include <memory>

class AdapterSource;
class Clock;
class HidController;

// The core's parts that a command at the console needs, without the beat: the settings file,
// the adapter watch and the watchdog link. It asks the watchdog and never feeds it.
class ConsoleCore : public QObject {
    Q_OBJECT
public:
    ConsoleCore(HidController& hid, AdapterSource& adapters, Clock& clock, const QString& folder,
                ErrorSink errors);
    ~ConsoleCore() override;

    // The settings read, the baseline taken from them.
    StoredSettings LoadSettings();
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

    const DeviceSession& Device() const { return device_; }
    bool DeviceReady() const;
    int AdapterCount() const;
    int SavedAdapterCount() const;
    QString SavedAdapterDate() const;
    QString SettingsPath() const;

signals:
    void Rescanned();

private:
    Options options_;
    HidController& hid_;
    QString folder_;
    Settings settings_;
    DeviceSession device_;
    AdapterWatch adapters_;
};
