#include "metrics/MetricsSnapshot.h"

#include "core/CountdownLengths.h"
#include "core/ProgramVersion.h"
#include "core/Core.h"
#include "core/device/HidController.h"

#include <QDateTime>
#include <algorithm>

std::optional<int64_t> ResetTimestamp(const Protocol::StatisticsRecord& record) {
    const QDate date(2000 + record.year, record.month, record.day);
    const QTime time(record.hour, record.minute);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.toSecsSinceEpoch();
}

MetricsSnapshot SnapshotOf(const Core& core, const std::vector<MetricsSnapshot::Ping>& pings) {
    MetricsSnapshot s;
    s.version = ProgramVersion();
    const DeviceSession& device = core.Device();
    if (device.BusScanned()) {
        s.watchdogs = static_cast<int>(device.DeviceNames().size());
        const QString fedNode = device.ActiveDevice() ? device.ActiveDevice()->Node() : QString();
        for (const QString& node : device.DeviceNodes()) {
            s.fed.push_back({node, device.ActiveDevice() != nullptr && node == fedNode});
        }
    }
    const auto& heartbeats = device.Heartbeats();
    if (heartbeats.lastWritten.isValid()) {
        s.heartbeatLastTimestamp = heartbeats.lastWritten.toSecsSinceEpoch();
    }
    s.heartbeatWriteFailures = heartbeats.failures;
    if (const auto& settings = device.LastSettings()) {
        s.deviceCountdownSeconds = DeviceCountdown{settings->countdownIndex}.Seconds();
        // Exactly 1 is on; 0 is taken as off; any other value says nothing.
        if (settings->soundFlag == 0 || settings->soundFlag == 1) {
            s.deviceSoundEnabled = settings->soundFlag == 1;
        }
        s.deviceFirmware = QString::number(settings->firmwareVersion);
    }
    // Known once the watchdog has answered since it was taken; a list not asked or not answered
    // yet is not an empty one.
    if (core.DeviceReady() && device.LastSettings()) {
        s.resets = static_cast<int>(device.ResetRecords().size());
        for (const auto& record : device.ResetRecords()) {
            if (const auto t = ResetTimestamp(record)) {
                s.lastResetTimestamp = std::max(s.lastResetTimestamp.value_or(*t), *t);
            }
        }
    }
    if (core.Adapters().Counted()) {
        s.displayAdapters = core.AdapterCount();
    }
    // No baseline is saved while it is 0.
    if (core.SavedAdapterCount() > 0) {
        s.displayAdaptersBaseline = core.SavedAdapterCount();
    }
    const Countdown& countdown = core.AdapterLossCountdown();
    s.adapterCountdownActive = countdown.Shown();
    if (s.adapterCountdownActive && countdown.LengthSet() && countdown.Maximum() > 0) {
        s.adapterCountdownRemainingSeconds =
            TimeLeftSeconds(std::max(countdown.Position(), 0), countdown.Maximum());
    }
    s.ping = pings;
    return s;
}
