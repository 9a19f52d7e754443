#pragma once

#include "core/AdapterBaseline.h"
#include "core/CountdownLengths.h"
#include "core/StatisticsRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// The watchdog's own settings as its last reply gave them.
struct DeviceSettings {
    // Exactly 1 is on; anything else carries no instruction (0 is taken as off where shown).
    int soundFlag = 0;
    DeviceCountdown countdown;
    int firmwareVersion = 0;

    bool SoundOn() const { return soundFlag == 1; }
};

// The adapter-loss countdown as it stands.
struct CountdownState {
    int position = 0;
    int maximum = 100;
    // A device-node change or a show has given it its length.
    bool lengthSet = false;
    // On the screen (the service: started); only then do its ticks count.
    bool shown = false;
    // Left until the end, in whole seconds rounded up, and as m:ss.
    int timeLeftSeconds = 0;
    QString timeLeft;
    // The last tick ended a whole minute of counting.
    bool onWholeMinute = false;
};

// What the faces show now, read-only: one answer from the core's parts.
struct CoreView {
    // The watchdogs: a rescan has looked at the bus; the held ones by product string and node,
    // in list order; the node of the one fed (empty: none).
    bool busScanned = false;
    QStringList deviceNames;
    QStringList deviceNodes;
    QString fedNode;
    bool deviceReady = false;
    // The heartbeat: its keep-on flag, stopped by a check's action, the last one the device
    // took (invalid before the first) and the refused ones.
    bool keepComputerOn = false;
    bool heartbeatStopped = false;
    QDateTime lastHeartbeat;
    uint64_t heartbeatFailures = 0;
    // The watchdog's last settings reply (none before the first, or with none held) and the
    // reset list of its last answer.
    std::optional<DeviceSettings> deviceSettings;
    std::vector<Protocol::StatisticsRecord> resets;
    // The display adapters: a census was taken, its count, the baseline.
    bool adaptersCounted = false;
    int adapterCount = 0;
    AdapterBaseline baseline;
    CountdownState countdown;
    // The settings file as last computed (empty before the start).
    QString settingsPath;
};
