#pragma once

#include "service/ConsoleTarget.h"

class Clock;
class Core;

// The running service as the console's commands reach it: its core carries them out, and what
// it knows answers them. A changed option holds at once.
class ServiceTarget final : public ConsoleTarget {
    Q_OBJECT
public:
    ServiceTarget(Core& core, Clock& clock, QString settingsFolder, qint64 pid);

    void SetHold(MaintenanceHold* hold) { hold_ = hold; }
    void SetChecks(ChecksControl* checks) { checks_ = checks; }

    const ConsoleSide& Side() const override { return side_; }
    ConsoleView View() const override;
    void ReadSettings() override {}
    void SetOption(const ConsoleOption& option, int stored) override;
    void AfterWrites(std::function<void(const QString& error)> done) override;
    void RecountAdapters() override;
    void SaveBaseline() override;
    // The service looks for watchdogs from its start.
    bool WatchdogsScanned() const override { return true; }
    void ScanWatchdogs() override {}
    void AskSettings(bool withList) override;
    void SetSound(bool on) override;
    void SetDeviceCountdown(DeviceCountdown countdown) override;
    void ClearStatistics() override;
    MaintenanceHold* Hold() override { return hold_; }
    ChecksControl* Checks() override { return checks_; }
    QDateTime Now() const override;

private:
    Core& core_;
    Clock& clock_;
    ConsoleSide side_;
    MaintenanceHold* hold_ = nullptr;
    ChecksControl* checks_ = nullptr;
};
