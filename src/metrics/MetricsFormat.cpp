/*
 * Builds the text of a metrics file from one snapshot. FormatMetrics goes through the snapshot in
 * a fixed order and hands each figure to a Writer, which appends lines to a single string that is
 * turned into UTF-8 at the end. Single optional figures go through Gauge, which tests for presence
 * itself; families with labels write their header first and then one sample per entry. The order
 * of the calls is the order of the lines, so the samples of a family have to follow its header
 * before the next family begins.
 */
#include "metrics/MetricsFormat.h"

#include <QStringList>
#include <optional>

QString EscapeLabelValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'"') {
            out += QStringLiteral("\\\"");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Gathers the lines in the order of the calls and checks nothing: a Sample without its Family
// before it would go out as it is.
class Writer {
public:
    // A metric family whose samples follow; its HELP and TYPE lines come first.
    void Family(const char* name, const char* type, const char* help) {
        // All three texts go in with one arg() call, so a percent sign with a digit inside a help
        // text would not be taken for a placeholder. The help is not escaped, so it must hold no
        // line feed or backslash.
        out_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                    .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    // Labels must come ready made from Label(), which has escaped the value; an empty string
    // leaves the braces out. With the label host="nas" and the value 1 the line is:
    // hangguard_ping_up{host="nas"} 1
    void Sample(const char* name, const QString& labels, const QString& value) {
        out_ += QLatin1String(name);
        if (!labels.isEmpty()) {
            out_ += u'{' + labels + u'}';
        }
        out_ += u' ' + value + u'\n';
    }
    // Tests whether there is a value, not what it is: a known 0 is written, while an empty
    // optional gives neither header nor sample.
    template <typename T>
    void Gauge(const char* name, const char* help, const std::optional<T>& value) {
        if (value) {
            Family(name, "gauge", help);
            Sample(name, QString(), QString::number(*value));
        }
    }
    // The name goes in as it stands, so it has to be a valid label name already; just the value is
    // escaped.
    static QString Label(const char* name, const QString& value) {
        return QLatin1String(name) + QStringLiteral("=\"") + EscapeLabelValue(value) + u'"';
    }
    QByteArray Utf8() const { return out_.toUtf8(); }

private:
    QString out_;
};

int Flag(bool on) {
    return on ? 1 : 0;
}

} // namespace

QByteArray FormatMetrics(const MetricsSnapshot& s) {
    Writer w;
    w.Gauge("hangguard_up", "1 while the HangGuard service runs, 0 once it has stopped.",
            std::optional<int>(Flag(s.up)));
    w.Family("hangguard_build_info", "gauge", "The HangGuard version, as a label; always 1.");
    w.Sample("hangguard_build_info", Writer::Label("version", s.version), QStringLiteral("1"));
    w.Gauge("hangguard_start_time_seconds", "Unix time at which the HangGuard service started.",
            s.startTime);
    w.Gauge("hangguard_watchdogs", "Watchdogs found on the USB bus.", s.watchdogs);
    // The header is written by hand here, so the test for an empty list keeps out a family without
    // samples.
    if (!s.fed.empty()) {
        w.Family("hangguard_watchdog_fed", "gauge",
                 "1 for the watchdog that gets the heartbeat, 0 for the others found.");
        QStringList seen;
        for (const auto& f : s.fed) {
            // One series per device: a device told twice would make the file invalid.
            if (seen.contains(f.device)) {
                // The first entry for a device wins: with node A fed and then node A not fed, the
                // file shows 1.
                continue;
            }
            seen << f.device;
            w.Sample("hangguard_watchdog_fed", Writer::Label("device", f.device),
                     QString::number(Flag(f.fed)));
        }
    }
    w.Gauge("hangguard_heartbeat_last_timestamp_seconds",
            "Unix time of the last heartbeat the watchdog took without error.",
            s.heartbeatLastTimestamp);
    // A plain number, not an optional: 0 is a true count from the first write on, so the counter
    // needs no test.
    w.Family("hangguard_heartbeat_write_failures_total", "counter",
             "Heartbeats the watchdog did not take since the service started.");
    w.Sample("hangguard_heartbeat_write_failures_total", QString(),
             QString::number(s.heartbeatWriteFailures));
    w.Gauge("hangguard_device_countdown_seconds",
            "The watchdog's countdown before it resets the computer, as it last reported it.",
            s.deviceCountdownSeconds);
    // The test has to come before the value is read, since Flag needs a plain bool; Gauge's own
    // test would come too late.
    if (s.deviceSoundEnabled) {
        w.Gauge("hangguard_device_sound_enabled",
                "1 when the watchdog's sound is on, as it last reported it.",
                std::optional<int>(Flag(*s.deviceSoundEnabled)));
    }
    // A sample's value must be a number, so the version text travels as a label on a constant 1.
    if (s.deviceFirmware) {
        w.Family("hangguard_device_info", "gauge",
                 "The watchdog's firmware version, as a label; always 1.");
        w.Sample("hangguard_device_info", Writer::Label("firmware", *s.deviceFirmware),
                 QStringLiteral("1"));
    }
    w.Gauge("hangguard_resets", "Entries in the watchdog's list of the resets it made.", s.resets);
    w.Gauge("hangguard_last_reset_timestamp_seconds",
            "Unix time of the newest entry in the watchdog's reset list (its local time).",
            s.lastResetTimestamp);
    w.Gauge("hangguard_display_adapters", "Display adapters present.", s.displayAdapters);
    w.Gauge("hangguard_display_adapters_baseline",
            "The saved number of display adapters; fewer present starts the countdown.",
            s.displayAdaptersBaseline);
    w.Gauge("hangguard_adapter_countdown_active",
            "1 while the countdown after a display adapter loss runs.",
            std::optional<int>(Flag(s.adapterCountdownActive)));
    w.Gauge("hangguard_adapter_countdown_remaining_seconds",
            "Seconds left of the running countdown after a display adapter loss.",
            s.adapterCountdownRemainingSeconds);
    // Same rule as for the devices above: the first result given for a host is the one written.
    if (!s.ping.empty()) {
        w.Family("hangguard_ping_up", "gauge", "1 when the last check of the host was answered.");
        QStringList seen;
        for (const auto& p : s.ping) {
            if (seen.contains(p.host)) {
                continue;
            }
            seen << p.host;
            w.Sample("hangguard_ping_up", Writer::Label("host", p.host),
                     QString::number(Flag(p.up)));
        }
    }
    // The checks are gone through three times because each family's samples must stand together.
    // With a healthy check a and a check b that can't be started, the first two families show just
    // a (1 and 0 seconds), and the last one shows a as 0 and b as 1.
    if (!s.checks.empty()) {
        w.Family("hangguard_check_up", "gauge",
                 "1 while the health check is healthy, 0 once it is failing (after fail-after).");
        // A check that can't be started is neither up nor down: only its error is shown.
        for (const auto& c : s.checks) {
            if (!c.error) {
                w.Sample("hangguard_check_up", Writer::Label("check", c.name),
                         QString::number(Flag(c.up)));
            }
        }
        w.Family("hangguard_check_failing_seconds", "gauge",
                 "Seconds the health check has failed without a break; 0 while it succeeds.");
        for (const auto& c : s.checks) {
            // The same filter as for hangguard_check_up, so both families name the same checks.
            if (!c.error) {
                w.Sample("hangguard_check_failing_seconds", Writer::Label("check", c.name),
                         QString::number(c.failingSeconds));
            }
        }
        w.Family("hangguard_check_error", "gauge",
                 "1 while the health check's program can't be started (its user or program is "
                 "gone): a fault of the configuration, never taken as a failure.");
        for (const auto& c : s.checks) {
            w.Sample("hangguard_check_error", Writer::Label("check", c.name),
                     QString::number(Flag(c.error)));
        }
    }
    if (!s.actions.empty()) {
        w.Family("hangguard_actions_total", "counter",
                 "Actions the health checks took since the service started, by kind.");
        // Neither actions nor checks are searched for repeats, so whoever fills the snapshot must
        // list each name once.
        for (const auto& a : s.actions) {
            w.Sample("hangguard_actions_total", Writer::Label("action", a.action),
                     QString::number(a.count));
        }
    }
    if (s.checksLoaded) {
        w.Gauge("hangguard_checks_loaded",
                "1 when the health checks' file was accepted at its last reading, 0 when it was "
                "refused (the service feeds the watchdog all the same).",
                std::optional<int>(Flag(*s.checksLoaded)));
    }
    // The 0 for no hold is a known value and is written; an empty holdEnd leaves the metric out.
    w.Gauge("hangguard_hold_end_timestamp_seconds",
            "Unix time at which the maintenance hold ends; 0 without a hold.", s.holdEnd);
    return w.Utf8();
}
