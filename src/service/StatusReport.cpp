/*
 * Turns the gathered facts into the lines of the status report, in a fixed order: service,
 * watchdogs, device, adapters, hold, health checks, options. Facts that are unset leave their line
 * out or print a "none" or "not set" form. A missing watchdog or a missing answer is recorded as a
 * failure, but the report still goes on to its end. Nothing is queried here, so the text is only
 * as fresh as the facts passed in.
 */
#include "service/StatusReport.h"

#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

namespace {

QString OnOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString When(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

// Without a checks file the whole section is left out, the health action line included.
void AddChecks(const StatusFacts& f, CommandAnswer& a) {
    if (!f.checksFile) {
        return;
    }
    if (!f.checksRefused.isEmpty()) {
        a.Out(QStringLiteral("health checks: refused (%1) - the watchdog is fed without them")
                  .arg(f.checksRefused));
    }
    // A refused file with no checks prints just the refusal above; "none" is kept for a file that
    // was accepted but is empty.
    if (f.checks.empty()) {
        if (f.checksRefused.isEmpty()) {
            a.Out(QStringLiteral("health checks: none (%1)").arg(*f.checksFile));
        }
    } else {
        // The action and the path go in through one arg() call, so a "%1" inside either text is
        // not taken for a placeholder.
        a.Out(QStringLiteral("health checks: %1, action %2 (%3)")
                  .arg(f.checks.size())
                  .arg(f.checksAction, *f.checksFile));
    }
    for (const CheckFact& c : f.checks) {
        switch (c.state) {
        case CheckFact::State::NotProbed:
            a.Out(QStringLiteral("  %1: not probed yet").arg(c.name));
            break;
        case CheckFact::State::Healthy:
            a.Out(QStringLiteral("  %1: healthy since %2 (%3)").arg(c.name, When(c.since), c.seen));
            break;
        case CheckFact::State::Failed:
            a.Out(QStringLiteral("  %1: failed since %2 (%3), failing after %4")
                      .arg(c.name, When(c.since), c.seen, c.failAfter));
            break;
        case CheckFact::State::Failing:
            a.Out(QStringLiteral("  %1: failing since %2 (%3)").arg(c.name, When(c.since), c.seen));
            break;
        }
    }
    // A reset decided in this boot outranks an action under way: with both flags set only the
    // reset line is printed.
    if (f.resetThisBoot) {
        a.Out(QStringLiteral("health action: a reset was decided in this boot - no heartbeat"));
    } else if (f.actionTaken) {
        a.Out(QStringLiteral("health action: taken - no notice at the service's end"));
    }
}

} // namespace

// The year is counted from 2000, so 24, 3, 7, 9, 5 gives 2024-03-07T09:05. No field is
// range-checked: month 13 is printed as 13, where a QDateTime would turn invalid and print
// nothing.
QString ResetTime(const ResetRecord& r) {
    // Field by field: a record the watchdog mangled still reads as what it says.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d", 2000 + r.year, r.month, r.day, r.hour,
                             r.minute);
}

void AddStatus(const StatusFacts& f, CommandAnswer& a) {
    a.Out(f.serviceSince ? QStringLiteral("service: running since %1, pid %2")
                               .arg(When(*f.serviceSince))
                               .arg(f.servicePid)
                         : QStringLiteral("service: not running"));
    a.Out(QStringLiteral("settings file: %1").arg(f.view.settingsPath));
    const ConsoleView& v = f.view;
    a.Out(QStringLiteral("watchdogs found: %1").arg(v.watchdogs.size()));
    const QString mark = f.serviceSince ? QStringLiteral(" (fed)") : QStringLiteral(" (asked)");
    // nodes and watchdogs are parallel lists, matched by row. With nodes {a, b} and node b the
    // result is 1, so the second name gets the mark; a node that isn't listed gives -1 and no row
    // is marked.
    const qsizetype activeRow = v.node.isEmpty() ? -1 : v.nodes.indexOf(v.node);
    for (qsizetype i = 0; i < v.watchdogs.size(); ++i) {
        a.Out(QStringLiteral("  %1%2").arg(v.watchdogs[i], i == activeRow ? mark : QString()));
    }
    // The test is on the active node, not on the list: rows may have been printed above and the
    // report still fails here.
    if (v.node.isEmpty()) {
        a.Fail(ServiceExit::kNoWatchdog,
               QStringLiteral("no watchdog found%1")
                   .arg(f.onlyDevice.isEmpty() ? QString() : " at " + f.onlyDevice));
    } else {
        a.Out(QStringLiteral("device: %1").arg(v.node));
        if (!v.reply) {
            a.Fail(ServiceExit::kNoAnswer, QStringLiteral("the watchdog did not answer"));
        } else {
            a.Out(QStringLiteral("firmware: %1").arg(v.reply->firmwareVersion));
            a.Out(v.reply->countdown.Valid()
                      ? QStringLiteral("countdown: %1 minutes").arg(v.reply->countdown.Minutes())
                      : QStringLiteral("countdown: not set"));
            a.Out(QStringLiteral("sound: %1").arg(OnOff(v.reply->SoundOn())));
            a.Out(QStringLiteral("resets: %1").arg(v.resets.size()));
            for (const ResetRecord& r : v.resets) {
                a.Out(QStringLiteral("  ") + ResetTime(r));
            }
        }
    }
    a.Out(QStringLiteral("display adapters: %1").arg(v.adapters));
    // A count of zero or less means no baseline, whatever savedOn holds; a count without a date is
    // still shown, only without the "saved" part.
    if (v.baseline.count <= 0) {
        a.Out(QStringLiteral("baseline: none"));
    } else if (!v.baseline.savedOn) {
        a.Out(QStringLiteral("baseline: %1 display adapters").arg(v.baseline.count));
    } else {
        a.Out(QStringLiteral("baseline: %1 display adapters, saved %2")
                  .arg(v.baseline.count)
                  .arg(*v.baseline.savedOn));
    }
    if (v.countdownLeft) {
        a.Out(QStringLiteral("adapter countdown: running, %1 left").arg(*v.countdownLeft));
    }
    if (f.holdEnd) {
        a.Out(QStringLiteral("maintenance hold: until %1 (no action is taken)")
                  .arg(f.holdEnd->toString(Qt::ISODate)));
    }
    AddChecks(f, a);
    const Options& o = v.options;
    a.Out(QStringLiteral("options:"));
    a.Out(QStringLiteral("  watch-adapters: %1").arg(OnOff(o.watchAdapters)));
    a.Out(QStringLiteral("  reboot: %1").arg(OnOff(o.rebootByProgram)));
    a.Out(QStringLiteral("  use-watchdog-in-reboot: %1").arg(OnOff(o.useHgInReboot)));
    // Wraps the raw stored choice so that Minutes() is asked only after Chosen() has accepted it.
    const AdapterCountdown adapterCountdown{o.countdownChoice};
    a.Out(adapterCountdown.Chosen()
              ? QStringLiteral("  adapter-countdown: %1 minutes").arg(adapterCountdown.Minutes())
              : QStringLiteral("  adapter-countdown: not set (the watch is off)"));
    a.Out(QStringLiteral("  count-adapters-at-boot: %1").arg(OnOff(o.countAdaptersAtBoot)));
    a.Out(QStringLiteral("  keep-computer-on: %1").arg(OnOff(o.keepComputerOn)));
    a.Out(QStringLiteral("  shutdown-notice: %1").arg(OnOff(o.shutdownNotice)));
}
