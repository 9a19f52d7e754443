// The metrics text: each figure with its HELP and TYPE lines, figures not known yet left out,
// label values escaped; and the figures taken from the core.
#include "metrics/MetricsFile.h"
#include "metrics/MetricsFormat.h"
#include "metrics/MetricsSnapshot.h"
#include "platform/linux/metrics/LinuxMetricsTarget.h"

#include "core/Core.h"
#include "core/device/Protocol.h"
#include "fakes/FakeAdapterSource.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeEchoClient.h"
#include "fakes/FakeHid.h"
#include "fakes/FakeCorePorts.h"
#include "support/CoreTestAccess.h"
#include "support/TimeZoneScope.h"
#include "PrometheusTools.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

// Stops after the TYPE line because the sample's value differs between cases; the caller appends
// "hangguard_up 1" or "hangguard_up 0" itself.
const char* const kHead =
    "# HELP hangguard_up 1 while the HangGuard service runs, 0 once it has stopped.\n"
    "# TYPE hangguard_up gauge\n";
// Unlike the other heads, this one carries its sample line too. The version in it must equal the
// one Empty() sets, so change both together.
const char* const kBuildInfo =
    "# HELP hangguard_build_info The HangGuard version, as a label; always 1.\n"
    "# TYPE hangguard_build_info gauge\n"
    "hangguard_build_info{version=\"3.5.2.0\"} 1\n";
// The only figure here declared as a counter rather than a gauge: it counts since the service
// started. As with kHead, the sample is appended by the user of the constant.
const char* const kFailures =
    "# HELP hangguard_heartbeat_write_failures_total Heartbeats the watchdog did not take since "
    "the service started.\n"
    "# TYPE hangguard_heartbeat_write_failures_total counter\n";
const char* const kCountdownActive =
    "# HELP hangguard_adapter_countdown_active 1 while the countdown after a display adapter "
    "loss runs.\n"
    "# TYPE hangguard_adapter_countdown_active gauge\n";

// Builds the text of a snapshot in which nothing optional is known: up, build info, write
// failures, countdown active, in that order. The order matters, since the result is compared as a
// whole string with what FormatMetrics gives.
std::string Minimal(int up, int failures, int countdownActive) {
    return std::string(kHead) + "hangguard_up " + std::to_string(up) + "\n" + kBuildInfo +
           kFailures + "hangguard_heartbeat_write_failures_total " + std::to_string(failures) +
           "\n" + kCountdownActive + "hangguard_adapter_countdown_active " +
           std::to_string(countdownActive) + "\n";
}

// Sets the version alone and leaves all other fields at their defaults. The first row below pins
// those defaults through the text: up is 1, failures are 0, no countdown is active, and the
// optional figures are unset.
MetricsSnapshot Empty() {
    MetricsSnapshot s;
    s.version = QStringLiteral("3.5.2.0");
    return s;
}

std::string Text(const MetricsSnapshot& s) {
    return FormatMetrics(s).toStdString();
}

// One case of the table: a snapshot and the whole text it must give. The description is printed on
// a mismatch, as all rows run through the same comparison.
struct Row {
    const char* what;
    MetricsSnapshot snapshot;
    std::string expected;
};

// Compares whole texts, so the wording of the HELP lines, the order of the figures and the final
// newline are all fixed here. A figure that is added, renamed or moved in FormatMetrics needs the
// same change in the expected strings.
TEST(MetricsFormat, SnapshotsGiveExactlyTheirText) {
    std::vector<Row> rows;
    rows.push_back({"nothing known yet", Empty(), Minimal(1, 0, 0)});
    {
        MetricsSnapshot s = Empty();
        s.up = false;
        s.heartbeatWriteFailures = 12;
        rows.push_back({"stopped, failures counted", s, Minimal(0, 12, 0)});
    }
    {
        MetricsSnapshot s = Empty();
        // A count of 0 is a known figure and gets its line, unlike an unset count, which leaves
        // out HELP and TYPE as well. The baseline stays unset here, so the text goes straight from
        // the adapter count to the countdown.
        s.watchdogs = 0;
        s.displayAdapters = 2;
        rows.push_back({"no watchdog, no baseline", s,
                        std::string(kHead) + "hangguard_up 1\n" + kBuildInfo +
                            "# HELP hangguard_watchdogs Watchdogs found on the USB bus.\n"
                            "# TYPE hangguard_watchdogs gauge\n"
                            "hangguard_watchdogs 0\n" +
                            kFailures + "hangguard_heartbeat_write_failures_total 0\n" +
                            "# HELP hangguard_display_adapters Display adapters present.\n"
                            "# TYPE hangguard_display_adapters gauge\n"
                            "hangguard_display_adapters 2\n" +
                            kCountdownActive + "hangguard_adapter_countdown_active 0\n"});
    }
    {
        // Fills in the optional fields too, so this row shows the full order of the output. The
        // three Unix times differ from one another, as do the adapter count and its baseline, so
        // two figures written in each other's place would break the comparison.
        MetricsSnapshot s = Empty();
        s.startTime = 1710490000;
        s.watchdogs = 2;
        // Two entries share one HELP and TYPE pair and give one sample line each, in the order of
        // the list. The ping results further down work the same way.
        s.fed = {{QStringLiteral("/dev/hidraw3"), true}, {QStringLiteral("/dev/hidraw4"), false}};
        s.heartbeatLastTimestamp = 1710495720;
        s.heartbeatWriteFailures = 1;
        s.deviceCountdownSeconds = 300;
        // False is not the same as unknown: it must be written as 0, while an unset value gives no
        // line at all.
        s.deviceSoundEnabled = false;
        s.deviceFirmware = QStringLiteral("7");
        s.resets = 3;
        s.lastResetTimestamp = 1710499320;
        s.displayAdapters = 1;
        s.displayAdaptersBaseline = 2;
        s.adapterCountdownActive = true;
        s.adapterCountdownRemainingSeconds = 179;
        s.ping = {{QStringLiteral("debian.org"), true}, {QStringLiteral("10.0.0.1"), false}};
        rows.push_back(
            {"every figure known", s,
             std::string(kHead) + "hangguard_up 1\n" + kBuildInfo +
                 "# HELP hangguard_start_time_seconds Unix time at which the HangGuard service "
                 "started.\n"
                 "# TYPE hangguard_start_time_seconds gauge\n"
                 "hangguard_start_time_seconds 1710490000\n"
                 "# HELP hangguard_watchdogs Watchdogs found on the USB bus.\n"
                 "# TYPE hangguard_watchdogs gauge\n"
                 "hangguard_watchdogs 2\n"
                 "# HELP hangguard_watchdog_fed 1 for the watchdog that gets the heartbeat, 0 for "
                 "the others found.\n"
                 "# TYPE hangguard_watchdog_fed gauge\n"
                 "hangguard_watchdog_fed{device=\"/dev/hidraw3\"} 1\n"
                 "hangguard_watchdog_fed{device=\"/dev/hidraw4\"} 0\n"
                 "# HELP hangguard_heartbeat_last_timestamp_seconds Unix time of the last "
                 "heartbeat the watchdog took without error.\n"
                 "# TYPE hangguard_heartbeat_last_timestamp_seconds gauge\n"
                 "hangguard_heartbeat_last_timestamp_seconds 1710495720\n" +
                 kFailures + "hangguard_heartbeat_write_failures_total 1\n" +
                 "# HELP hangguard_device_countdown_seconds The watchdog's countdown before it "
                 "resets the computer, as it last reported it.\n"
                 "# TYPE hangguard_device_countdown_seconds gauge\n"
                 "hangguard_device_countdown_seconds 300\n"
                 "# HELP hangguard_device_sound_enabled 1 when the watchdog's sound is on, as it "
                 "last reported it.\n"
                 "# TYPE hangguard_device_sound_enabled gauge\n"
                 "hangguard_device_sound_enabled 0\n"
                 "# HELP hangguard_device_info The watchdog's firmware version, as a label; "
                 "always 1.\n"
                 "# TYPE hangguard_device_info gauge\n"
                 "hangguard_device_info{firmware=\"7\"} 1\n"
                 "# HELP hangguard_resets Entries in the watchdog's list of the resets it made.\n"
                 "# TYPE hangguard_resets gauge\n"
                 "hangguard_resets 3\n"
                 "# HELP hangguard_last_reset_timestamp_seconds Unix time of the newest entry in "
                 "the watchdog's reset list (its local time).\n"
                 "# TYPE hangguard_last_reset_timestamp_seconds gauge\n"
                 "hangguard_last_reset_timestamp_seconds 1710499320\n"
                 "# HELP hangguard_display_adapters Display adapters present.\n"
                 "# TYPE hangguard_display_adapters gauge\n"
                 "hangguard_display_adapters 1\n"
                 "# HELP hangguard_display_adapters_baseline The saved number of display "
                 "adapters; fewer present starts the countdown.\n"
                 "# TYPE hangguard_display_adapters_baseline gauge\n"
                 "hangguard_display_adapters_baseline 2\n" +
                 kCountdownActive + "hangguard_adapter_countdown_active 1\n" +
                 "# HELP hangguard_adapter_countdown_remaining_seconds Seconds left of the "
                 "running countdown after a display adapter loss.\n"
                 "# TYPE hangguard_adapter_countdown_remaining_seconds gauge\n"
                 "hangguard_adapter_countdown_remaining_seconds 179\n"
                 "# HELP hangguard_ping_up 1 when the last check of the host was answered.\n"
                 "# TYPE hangguard_ping_up gauge\n"
                 "hangguard_ping_up{host=\"debian.org\"} 1\n"
                 "hangguard_ping_up{host=\"10.0.0.1\"} 0\n"});
    }
    for (const Row& row : rows) {
        EXPECT_EQ(Text(row.snapshot), row.expected) << row.what;
    }
}

// Searches for bare names, so a leftover HELP or TYPE line without a sample would fail too. A name
// also covers longer ones that begin with it: "hangguard_display_adapters" finds the baseline
// figure as well.
TEST(MetricsFormat, UnknownFiguresAreLeftOutNotWrittenAsZero) {
    const std::string text = Text(Empty());
    for (const char* name :
         {"hangguard_watchdogs", "hangguard_watchdog_fed", "hangguard_heartbeat_last_timestamp",
          "hangguard_device_countdown_seconds", "hangguard_device_sound_enabled",
          "hangguard_device_info", "hangguard_resets", "hangguard_last_reset_timestamp_seconds",
          "hangguard_display_adapters", "hangguard_adapter_countdown_remaining_seconds",
          "hangguard_ping_up"}) {
        EXPECT_EQ(text.find(name), std::string::npos) << name << " written though not known";
    }
    // Sound known to be on, the rest of the device unknown: only that one.
    MetricsSnapshot s = Empty();
    s.deviceSoundEnabled = true;
    const std::string sound = Text(s);
    // The leading newline ties the match to the start of a line, so that only a real sample counts
    // and not a mention within a HELP or TYPE line.
    EXPECT_NE(sound.find("\nhangguard_device_sound_enabled 1\n"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("hangguard_device_info"), std::string::npos);
}

// Three characters are escaped: backslash, double quote and newline. The literals are escaped once
// more for C++: "a\\b" is the three characters a\b, and the result has four, with the backslash
// doubled.
TEST(MetricsFormat, LabelValuesAreEscaped) {
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("a\\b")), QStringLiteral("a\\\\b"));
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("say \"hi\"")), QStringLiteral("say \\\"hi\\\""));
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("two\nlines")), QStringLiteral("two\\nlines"));
    // All three special characters side by side: three characters become six. This catches
    // replacements made in the wrong order. If the newline became \n first and backslashes were
    // doubled afterwards, the new backslash would be doubled as well.
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("\\\"\n")), QStringLiteral("\\\\\\\"\\n"));
    // Other characters, tabs and UTF-8 included, go as they are.
    EXPECT_EQ(EscapeLabelValue(QStringLiteral("хост\t1")), QStringLiteral("хост\t1"));

    // The same rules seen through FormatMetrics, to prove that the host, firmware and device
    // labels each pass through the escaping.
    MetricsSnapshot s = Empty();
    s.ping = {{QStringLiteral("we\"ird\\host\nname"), true}};
    s.deviceFirmware = QStringLiteral("7 \"beta\"");
    s.fed = {{QStringLiteral("/dev/хидрав0"), true}};
    // The formatted text is UTF-8 bytes. It is decoded first so that the Cyrillic device name can
    // be compared as characters.
    const QString text = QString::fromUtf8(FormatMetrics(s));
    EXPECT_TRUE(
        text.contains(QStringLiteral("hangguard_ping_up{host=\"we\\\"ird\\\\host\\nname\"} 1\n")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("hangguard_device_info{firmware=\"7 \\\"beta\\\"\"} 1\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("hangguard_watchdog_fed{device=\"/dev/хидрав0\"} 1\n")));
}

// In the Prometheus text format a metric name with the same set of labels may appear only once.
// When a snapshot repeats a label value, the first entry wins, whatever its value: the pair true,
// false gives 1 for the empty device name, and false, true gives 0 for host h.
TEST(MetricsFormat, ASeriesToldTwiceIsWrittenOnce) {
    MetricsSnapshot s = Empty();
    s.fed = {{QString(), true}, {QString(), false}};
    s.ping = {{QStringLiteral("h"), false}, {QStringLiteral("h"), true}};
    const std::string text = Text(s);
    EXPECT_NE(text.find("hangguard_watchdog_fed{device=\"\"} 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hangguard_watchdog_fed{device=\"\"} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("hangguard_ping_up{host=\"h\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hangguard_ping_up{host=\"h\"} 1\n"), std::string::npos) << text;
}

// The index counts from zero and stands for one minute more than its number: index 4 is 5 minutes,
// so 300 seconds. Valid indexes run from 0 to 9; anything outside, negative numbers included,
// gives no value rather than a clamped one.
TEST(MetricsFigures, DeviceCountdownIndexNamesItsMinutes) {
    EXPECT_EQ(DeviceCountdown{0}.Seconds(), 60);
    EXPECT_EQ(DeviceCountdown{2}.Seconds(), 180);
    EXPECT_EQ(DeviceCountdown{4}.Seconds(), 300);
    EXPECT_EQ(DeviceCountdown{9}.Seconds(), 600);
    EXPECT_EQ(DeviceCountdown{10}.Seconds(), std::nullopt);
    EXPECT_EQ(DeviceCountdown{200}.Seconds(), std::nullopt);
    EXPECT_EQ(DeviceCountdown{-1}.Seconds(), std::nullopt);
}

// A reset record holds a two-digit year (24 is 2024), month, day, hour and minute, but no time
// zone. The same record therefore means different moments on machines in different zones, and the
// tests have to set the zone themselves.
TEST(MetricsFigures, ResetTimeIsTheLocalTimeOfTheMachine) {
    {
        TimeZoneScope tz("UTC");
        // 15 March 2024 10:42 UTC.
        EXPECT_EQ(ResetTimestamp({24, 3, 15, 10, 42}), 1710499320);
    }
    {
        TimeZoneScope tz("Europe/Moscow");
        // The same wall time three hours east of UTC.
        EXPECT_EQ(ResetTimestamp({24, 3, 15, 10, 42}), 1710499320 - 3 * 3600);
    }
    {
        TimeZoneScope tz("UTC");
        // Fields that form no real date or time must give no value. A lenient conversion that
        // rolls over would turn month 13 into January of the next year and report a plausible but
        // false time.
        EXPECT_EQ(ResetTimestamp({24, 13, 15, 10, 42}), std::nullopt) << "month 13";
        EXPECT_EQ(ResetTimestamp({23, 2, 29, 10, 42}), std::nullopt) << "29 February 2023";
        EXPECT_EQ(ResetTimestamp({24, 3, 15, 24, 0}), std::nullopt) << "hour 24";
    }
}

// A core on fakes, with nothing of the window.
class CoreFigures : public ::testing::Test {
protected:
    // Must stay above the references and the core. Members are initialised in order of
    // declaration, so the references bind to an object that already exists, and they are destroyed
    // in reverse, so the core goes before the ports it was made with.
    FakeCorePorts fakes{QStringLiteral("hangguardd")};
    FakeHidController& hid = fakes.hid;
    FakeAdapterSource& adapters = fakes.adapters;
    FakeDeviceNodeWatcher& devNodes = fakes.devNodes;
    FakeClock& clock = fakes.clock;
    std::unique_ptr<Core> core;

    // Only makes the core. Each test calls Start itself.
    void SetUp() override {
        core = CoreTestAccess::Make(fakes.ports, [](const QString&) {});
    }
    // Returns a reference into the running core, so a test that assigns to a field changes the
    // core's own settings at once.
    Options& options() { return CoreTestAccess::CurrentOptions(*core); }
    Countdown& countdown() { return CoreTestAccess::AdapterLossCountdown(*core); }

    // Delivers a report as if the watchdog had sent it: the given bytes come first and zeros fill
    // it up to 64. The list must not be longer than 64 bytes.
    void Reply(int slot, std::vector<uint8_t> bytes) {
        QByteArray data(64, 0);
        for (size_t i = 0; i < bytes.size(); ++i) {
            data[qsizetype(i)] = char(bytes[i]);
        }
        hid.Deliver(slot, 0, data);
    }

    // The watchdog's records answer the statistics request: they come after it has gone out.
    void AwaitStatisticsRequest(int slot) {
        // Looks for the request among the writes the fake recorded for this slot. The comparison
        // begins at the second byte of each write, since one byte stands in front of the request;
        // hence the size must be strictly greater than that of the request, or the comparison
        // would read past the end.
        const Protocol::Bytes request = Protocol::RequestStatistics();
        const auto asked = [&] {
            for (const auto& w : hid.WritesTo(slot)) {
                if (w.bytes.size() > qsizetype(request.size()) &&
                    std::equal(request.begin(), request.end(), w.bytes.begin() + 1,
                               [](uint8_t a, char b) { return a == uint8_t(b); })) {
                    // The comparison above casts to uint8_t because char may be signed: a byte of
                    // 0x80 or more would otherwise be negative and never equal its unsigned
                    // counterpart.
                    return true;
                }
            }
            return false;
        };
        WaitFor(asked);
        // Asks once more after the wait, so that a request that never went out is reported here
        // and not as a puzzling mismatch later in the test.
        ASSERT_TRUE(asked()) << "the statistics were never asked for";
    }
};

TEST_F(CoreFigures, FollowTheDeviceFromPlugToUnplug) {
    // The reset times expected below are computed in UTC, while the core's records are read as
    // local time. Without this the test would depend on the zone of the machine.
    TimeZoneScope tz("UTC");
    core->Start();
    // A snapshot holds the figures of the moment it was taken, so it has to be taken again after
    // each step.
    MetricsSnapshot s = SnapshotOf(*core, {});
    EXPECT_EQ(s.watchdogs, std::nullopt) << "the bus not looked at yet";
    EXPECT_EQ(s.displayAdapters, 0) << "the census ran";

    const int slot = hid.Plug(QStringLiteral("HID HANGGUARD"));
    // Makes the core look at the bus, which is when it learns of the new device.
    hid.Announce();
    s = SnapshotOf(*core, {});
    // Fatal checks, because the lines below index into the list.
    ASSERT_EQ(s.watchdogs, 1);
    ASSERT_EQ(s.fed.size(), 1u);
    EXPECT_EQ(s.fed[0].device, QStringLiteral("/dev/hidraw0"));
    EXPECT_TRUE(s.fed[0].fed);
    EXPECT_EQ(s.resets, std::nullopt) << "the watchdog has not answered yet";
    EXPECT_EQ(s.lastResetTimestamp, std::nullopt);
    EXPECT_EQ(s.heartbeatLastTimestamp, std::nullopt) << "no heartbeat yet";
    EXPECT_EQ(s.deviceFirmware, std::nullopt) << "no settings reply yet";

    core->SchedulerTick();
    s = SnapshotOf(*core, {});
    // The time comes from the fake clock, which stands still until the test moves it, so it can be
    // compared exactly.
    EXPECT_EQ(s.heartbeatLastTimestamp, clock.now.toSecsSinceEpoch());
    EXPECT_EQ(s.heartbeatWriteFailures, 0u);

    // After the three leading marker bytes come the sound flag (1, on), the countdown choice and
    // the firmware version (7). A choice of 255 is read as index 0, which gives 60 seconds.
    Reply(slot, {0, 0x5A, 0x5F, 0x5A, 1, 255, 7});
    // The date begins at the sixth byte: year, month, day, hour, minute. The newest of the three
    // records, 16 March 2024, is put in the middle on purpose, so taking the first or the last one
    // received would both give a wrong time.
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 24, 3, 15, 10, 42});
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 24, 3, 16, 8, 5});
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 23, 12, 1, 0, 0});
    s = SnapshotOf(*core, {});
    EXPECT_EQ(s.deviceCountdownSeconds, 60) << "255 is choice 0";
    EXPECT_EQ(s.deviceSoundEnabled, true);
    EXPECT_EQ(s.deviceFirmware, QStringLiteral("7"));
    EXPECT_EQ(s.resets, 3);
    EXPECT_EQ(s.lastResetTimestamp,
              QDateTime(QDate(2024, 3, 16), QTime(8, 5), Qt::UTC).toSecsSinceEpoch())
        << "the newest entry, not the last one received";

    // A sound flag that says nothing leaves the figure unknown.
    Reply(slot, {0, 0x5A, 0x5F, 0x5A, 2, 12, 7});
    s = SnapshotOf(*core, {});
    EXPECT_EQ(s.deviceSoundEnabled, std::nullopt);
    EXPECT_EQ(s.deviceCountdownSeconds, std::nullopt) << "index 12 names no choice";

    // The device stops taking writes: each heartbeat is counted as a failure.
    const QDateTime lastGood = clock.now;
    // Moves time on before the writes fail. Had a failed heartbeat also set the timestamp, it
    // would be 60 seconds past lastGood and the check below would catch it.
    clock.now = clock.now.addSecs(60);
    // The device vanishes without an announcement, so the core still holds it and goes on sending
    // heartbeats. Two ticks give two failures.
    hid.plugged[size_t(slot)].present = false;
    core->SchedulerTick();
    core->SchedulerTick();
    s = SnapshotOf(*core, {});
    EXPECT_EQ(s.heartbeatWriteFailures, 2u);
    EXPECT_EQ(s.heartbeatLastTimestamp, lastGood.toSecsSinceEpoch());

    // Now the core looks again and drops the watchdog. The number of watchdogs becomes a known 0,
    // whereas what the device itself reported becomes unknown.
    hid.Announce();
    s = SnapshotOf(*core, {});
    EXPECT_EQ(s.watchdogs, 0);
    EXPECT_TRUE(s.fed.empty());
    EXPECT_EQ(s.resets, std::nullopt) << "no watchdog, no list";
    EXPECT_EQ(s.lastResetTimestamp, std::nullopt);
    EXPECT_EQ(s.deviceFirmware, std::nullopt) << "the settings of a watchdog no longer there";
    EXPECT_EQ(s.heartbeatWriteFailures, 2u) << "a counter never goes back";
}

TEST_F(CoreFigures, FollowTheAdapterCountdown) {
    core->Start();
    // The fake source has no adapters, so a saved number of 2 makes this a loss. Setting it does
    // not start the countdown by itself, as the snapshot below shows.
    CoreTestAccess::FactsOf(*core).SetSavedAdapterCount(2);
    options().countdownChoice = 1; // 3 minutes
    options().rebootByProgram = true;
    // The ping results are not taken from the core: the caller hands them in and they appear in
    // the snapshot.
    MetricsSnapshot s = SnapshotOf(*core, {{QStringLiteral("debian.org"), true}});
    EXPECT_EQ(s.displayAdaptersBaseline, 2);
    EXPECT_FALSE(s.adapterCountdownActive);
    EXPECT_EQ(s.adapterCountdownRemainingSeconds, std::nullopt);
    ASSERT_EQ(s.ping.size(), 1u);
    EXPECT_EQ(s.ping[0].host, QStringLiteral("debian.org"));

    // The saved number and the options must be in place before this call, which makes the
    // countdown look at the adapters again.
    countdown().DeviceNodesChanged();
    countdown().SetShown(true);
    s = SnapshotOf(*core, {});
    EXPECT_TRUE(s.adapterCountdownActive);
    EXPECT_EQ(s.adapterCountdownRemainingSeconds, 179) << "3 minutes less the last two ticks";
    for (int i = 0; i < 10; ++i) {
        countdown().Tick();
    }
    s = SnapshotOf(*core, {});
    // Two ticks make a second: ten ticks take 5 seconds off 179.
    EXPECT_EQ(s.adapterCountdownRemainingSeconds, 174);
    // Once the countdown is hidden, the remaining time is unknown, not 0, so its line disappears
    // from the metrics text.
    countdown().SetShown(false);
    s = SnapshotOf(*core, {});
    EXPECT_FALSE(s.adapterCountdownActive);
    EXPECT_EQ(s.adapterCountdownRemainingSeconds, std::nullopt);
}

// A file that cannot be opened reads as empty. This suits polling, where the file may not be there
// yet, but a check that some text is missing would pass on it too; the tests therefore assert that
// WriteNow succeeded before such checks.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file a core's writer keeps: the reset list is told once the watchdog has sent all of it.
TEST_F(CoreFigures, TheResetCountIsWrittenOnlyOnceTheWatchdogHasSentItsList) {
    core->Start();
    // Declared before the writer so that it is destroyed after it: the directory still exists for
    // as long as the writer does.
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    MetricsFile file(std::make_unique<LinuxMetricsTarget>(path), *core, nullptr,
                     std::chrono::hours(1));
    file.Start();
    const int slot = hid.Plug(QStringLiteral("HID HANGGUARD"));
    hid.Announce();
    ASSERT_TRUE(file.WriteNow());
    QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.contains("\nhangguard_watchdogs 1\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("hangguard_resets"))
        << "asked, not answered: " << text.toStdString();

    // The settings reply, then the records; the list's end is the quiet after them.
    AwaitStatisticsRequest(slot);
    Reply(slot, {0, 0x5A, 0x5F, 0x5A, 1, 4, 7});
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 24, 3, 15, 10, 42});
    // Written right after the first record. SnapshotOf on the core counts records as they arrive,
    // as the plug test shows, but the writer holds the figure back until the list is complete;
    // otherwise the file would briefly tell 1 where the answer is 2.
    ASSERT_TRUE(file.WriteNow());
    text = ReadFile(path);
    EXPECT_TRUE(text.contains("hangguard_device_info{firmware=\"7\"} 1")) << text.toStdString();
    EXPECT_FALSE(text.contains("hangguard_resets"))
        << "records may still come: " << text.toStdString();
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 24, 3, 16, 8, 5});
    // No WriteNow follows the last record: the writer has to notice the end of the list and write
    // the file on its own. The newline before the name and the space after it match the sample
    // line only.
    WaitFor([&] { return ReadFile(path).contains("\nhangguard_resets "); });
    text = ReadFile(path);
    EXPECT_TRUE(text.contains("\nhangguard_resets 2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nhangguard_last_reset_timestamp_seconds ")) << text.toStdString();

    // A rescan asks again: unknown until the new answer.
    hid.Announce();
    ASSERT_TRUE(file.WriteNow());
    EXPECT_FALSE(ReadFile(path).contains("hangguard_resets")) << ReadFile(path).toStdString();
}

// The writer is made when the records are already in, so it cannot rely on seeing them arrive. It
// must find the finished list in the core and still write the count, here 1 for the single record.
TEST_F(CoreFigures, AWriterStartedAfterTheAnswerStillTellsTheResetCount) {
    core->Start();
    const int slot = hid.Plug(QStringLiteral("HID HANGGUARD"));
    hid.Announce();
    AwaitStatisticsRequest(slot);
    Reply(slot, {0, 0x5A, 0x5F, 0x5A, 1, 4, 7});
    Reply(slot, {0, 0x64, 0x69, 0x64, 0, 24, 3, 15, 10, 42});
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    MetricsFile file(std::make_unique<LinuxMetricsTarget>(path), *core, nullptr,
                     std::chrono::hours(1));
    file.Start();
    WaitFor([&] { return ReadFile(path).contains("\nhangguard_resets "); });
    EXPECT_TRUE(ReadFile(path).contains("\nhangguard_resets 1\n")) << ReadFile(path).toStdString();
}

TEST_F(CoreFigures, TheLastFileShowsNoCountdownRunningAndWhenTheServiceStarted) {
    core->Start();
    CoreTestAccess::FactsOf(*core).SetSavedAdapterCount(2);
    options().countdownChoice = 1;
    QTemporaryDir textfiles;
    const QString path = textfiles.filePath(QStringLiteral("hangguard.prom"));
    // Taken before the writer exists, as the lower bound for the start time. That time comes from
    // the system clock and not from the fake one, so it can only be checked against a range.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    MetricsFile file(std::make_unique<LinuxMetricsTarget>(path), *core, nullptr,
                     std::chrono::hours(1));
    file.Start();
    countdown().DeviceNodesChanged();
    countdown().SetShown(true);
    ASSERT_TRUE(file.WriteNow());
    QByteArray text = ReadFile(path);
    EXPECT_TRUE(text.contains("\nhangguard_adapter_countdown_active 1\n")) << text.toStdString();
    const QString started = prom::SampleValue(text, QStringLiteral("hangguard_start_time_seconds"));
    // Text that is no number converts to 0, so a missing or malformed sample fails this check as
    // well.
    EXPECT_GE(started.toLongLong(), before) << text.toStdString();
    EXPECT_LE(started.toLongLong(), QDateTime::currentSecsSinceEpoch());

    // The countdown's end ends the service with the countdown still shown: the last file must
    // not claim it runs on.
    file.Stop();
    text = ReadFile(path);
    EXPECT_TRUE(text.contains("\nhangguard_up 0\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nhangguard_adapter_countdown_active 0\n")) << text.toStdString();
    // Searched without a leading newline, so that the HELP and TYPE lines must be gone along with
    // the sample.
    EXPECT_FALSE(text.contains("hangguard_adapter_countdown_remaining_seconds"));
    // The start time belongs to the whole run: stopping must repeat the value written earlier, not
    // set a new one.
    EXPECT_EQ(prom::SampleValue(text, QStringLiteral("hangguard_start_time_seconds")), started);
}

} // namespace
