#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class Core;
namespace Protocol {
struct StatisticsRecord;
}

// What the metrics file shows at one moment. A figure that is not known yet is empty and is left
// out of the file, never written as 0.
struct MetricsSnapshot {
    struct Fed {
        // The watchdog's hidraw node.
        QString device;
        bool fed = false;
    };
    struct Ping {
        QString host;
        bool up = false;
    };
    // A health check of the service.
    struct Check {
        QString name;
        bool up = true;
        // Since the first failure of the current run of failures; 0 while it succeeds.
        int64_t failingSeconds = 0;
        // Its program could not be started the last time (a fault of the configuration).
        bool error = false;
    };
    struct Action {
        QString action;
        uint64_t count = 0;
    };

    bool up = true;
    QString version;
    // Unix time at which the writer started: a restart loop shows as a time that keeps moving.
    std::optional<int64_t> startTime;
    std::optional<int> watchdogs;
    std::vector<Fed> fed;
    std::optional<int64_t> heartbeatLastTimestamp;
    uint64_t heartbeatWriteFailures = 0;
    std::optional<int> deviceCountdownSeconds;
    std::optional<bool> deviceSoundEnabled;
    std::optional<QString> deviceFirmware;
    std::optional<int> resets;
    std::optional<int64_t> lastResetTimestamp;
    std::optional<int> displayAdapters;
    std::optional<int> displayAdaptersBaseline;
    bool adapterCountdownActive = false;
    std::optional<int> adapterCountdownRemainingSeconds;
    std::vector<Ping> ping;
    // With health checks only.
    std::vector<Check> checks;
    std::vector<Action> actions;
    // The service's checks file: 1 when its last reading was accepted, 0 when it was refused
    // (the service then feeds without checks, or keeps the checks it had); none in the window.
    std::optional<bool> checksLoaded;
    // The service's maintenance hold: its end as Unix time, 0 without one; none in the window.
    std::optional<int64_t> holdEnd;
};

// A reset record's local date and time (two-digit year from 2000) as Unix time by the machine's
// time zone; none for a date that doesn't exist.
std::optional<int64_t> ResetTimestamp(const Protocol::StatisticsRecord& record);

// The core's figures now; pings are the hosts checked and their last result.
MetricsSnapshot SnapshotOf(const Core& core, const std::vector<MetricsSnapshot::Ping>& pings);
