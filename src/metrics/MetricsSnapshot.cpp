/*
 * Fills a metrics snapshot from a single view of the core, so that its figures belong to the same
 * moment. Each optional figure is set behind a test that the core knows it, and otherwise stays
 * empty. The start time, health checks, actions and hold are not set here; the caller adds them.
 */
#include "metrics/MetricsSnapshot.h"

#include "core/CountdownLengths.h"
#include "core/ProgramVersion.h"
#include "core/Core.h"

#include <QDateTime>
#include <algorithm>

std::optional<int64_t> ResetTimestamp(const Protocol::StatisticsRecord& record) {
    // A record of year 24, month 2, day 30 gives an invalid date and so no timestamp.
    const QDate date(2000 + record.year, record.month, record.day);
    const QTime time(record.hour, record.minute);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QDateTime local(date, time, Qt::LocalTime);
    // A date and a time that are each valid may still not make a valid local time, so the pair is
    // tested too.
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.toSecsSinceEpoch();
}

MetricsSnapshot SnapshotOf(const Core& core, const std::vector<MetricsSnapshot::Ping>& pings) {
    MetricsSnapshot s;
    s.version = ProgramVersion();
    const CoreView view = core.View();
    if (view.busScanned) {
        s.watchdogs = static_cast<int>(view.deviceNames.size());
        for (const QString& node : view.deviceNodes) {
            // Without a fed node every device is marked 0, even one whose own node name were
            // empty.
            s.fed.push_back({node, !view.fedNode.isEmpty() && node == view.fedNode});
        }
    }
    if (view.lastHeartbeat.isValid()) {
        s.heartbeatLastTimestamp = view.lastHeartbeat.toSecsSinceEpoch();
    }
    s.heartbeatWriteFailures = view.heartbeatFailures;
    if (const auto& settings = view.deviceSettings) {
        s.deviceCountdownSeconds = settings->countdown.Seconds();
        // Exactly 1 is on; 0 is taken as off; any other value says nothing.
        if (settings->soundFlag == 0 || settings->soundFlag == 1) {
            s.deviceSoundEnabled = settings->SoundOn();
        }
        s.deviceFirmware = QString::number(settings->firmwareVersion);
    }
    // Known once the watchdog has answered since it was taken; a list not asked or not answered
    // yet is not an empty one.
    if (view.deviceReady && view.deviceSettings) {
        s.resets = static_cast<int>(view.resets.size());
        for (const auto& record : view.resets) {
            // A record without a usable date still counts in resets; it just can't be the newest.
            if (const auto t = ResetTimestamp(record)) {
                // Takes the latest time whatever the order of the list: 100, 300, 200 gives 300.
                // The first usable record is compared with itself.
                s.lastResetTimestamp = std::max(s.lastResetTimestamp.value_or(*t), *t);
            }
        }
    }
    if (view.adaptersCounted) {
        s.displayAdapters = view.adapterCount;
    }
    // No baseline is saved while it is 0.
    if (view.baseline.count > 0) {
        s.displayAdaptersBaseline = view.baseline.count;
    }
    const CountdownState& countdown = view.countdown;
    s.adapterCountdownActive = countdown.shown;
    // The seconds left mean something only once the countdown has a length; until then it shows as
    // active without them.
    if (s.adapterCountdownActive && countdown.lengthSet && countdown.maximum > 0) {
        s.adapterCountdownRemainingSeconds = countdown.timeLeftSeconds;
    }
    s.ping = pings;
    return s;
}
