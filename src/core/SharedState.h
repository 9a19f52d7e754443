#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The core's shared variables: one instance lives from start to exit, zeroed at start, private
// to the core (the faces read the core's view). Only the GUI thread touches it. Each is written
// by one part, named beside it.
struct SharedState {
    // DeviceSession: a watchdog is listed, and its pending requests.
    bool DeviceReady = false;
    bool SettingsRequestDue = false;
    bool StatisticsRequestDue = false;
    // AdapterWatch: a loss found at start-up waits for the countdown; the counts and the date.
    bool AdapterLossPending = false;
    int32_t AdapterCount = 0;
    int32_t SavedAdapterCount = 0;
    QString SavedAdapterDate;
    // The heartbeat's keep-on flag: the core's keep-on choice sets it, the countdown raises it.
    bool KeepComputerOn = false;
    // Settings: the file as last computed.
    QString SettingsPath;
    // The device link: the last output report and input report.
    std::array<uint8_t, 65> OutputReport{};
    int32_t OutputReportLength = 0;
    std::array<int32_t, 68> LastInputReport{};
};
