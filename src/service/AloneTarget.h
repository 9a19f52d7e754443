#pragma once

#include "service/ConsoleTarget.h"

class AdapterSource;
class Clock;
class HidController;

// A command with no service running: the console's own core asks the watchdog, never feeds
// it, and writes HG.ini where it is asked.
class AloneTarget final : public ConsoleTarget {
    Q_OBJECT
public:
    // onlyDevice: the --device the ports were filtered by (empty: none).
    AloneTarget(HidController& hid, AdapterSource& adapters, Clock& clock, const QString& folder,
                const QString& onlyDevice);

    const ConsoleSide& Side() const override { return side_; }
    ConsoleView View() const override;
    void ReadSettings() override;
    void SetOption(const ConsoleOption& option, int stored) override;
    void AfterWrites(std::function<void(const QString& error)> done) override;
    void RecountAdapters() override;
    void SaveBaseline() override;
    bool WatchdogsScanned() const override { return scanned_; }
    void ScanWatchdogs() override;
    void AskSettings(bool withList) override;
    void SetSound(bool on) override;
    void SetDeviceCountdown(DeviceCountdown countdown) override;
    void ClearStatistics() override;
    MaintenanceHold* Hold() override { return nullptr; }
    ChecksControl* Checks() override { return nullptr; }
    QDateTime Now() const override;

private:
    ConsoleSide side_;
    Clock& clock_;
    ConsoleCore core_;
    bool scanned_ = false;
};
