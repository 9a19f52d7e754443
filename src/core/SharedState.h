#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The program's shared variables: one instance lives from start to exit, zeroed at start.
// Only the GUI thread touches it.
struct SharedState {
    bool DeviceReady = false;
    bool SettingsRequestDue = false;
    bool StatisticsRequestDue = false;
    bool WatchAdapters = false;
    bool AdapterLossPending = false;
    bool KeepComputerOn = false;
    int32_t AdapterCount = 0;
    int32_t SavedAdapterCount = 0;
    QString SavedAdapterDate;
    QString SettingsPath;
    std::array<uint8_t, 65> OutputReport{};
    int32_t OutputReportLength = 0;
    std::array<int32_t, 68> LastInputReport{};
};
