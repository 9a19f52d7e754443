#include "service/StatusReport.h"

#include "core/settings/Settings.h"
#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

namespace {

QString OnOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString When(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

void AddChecks(const StatusFacts& f, CommandAnswer& a) {
    if (!f.checksFile) {
        return;
    }
    if (!f.checksRefused.isEmpty()) {
        a.Out(QStringLiteral("health checks: refused (%1) - the watchdog is fed without them")
                  .arg(f.checksRefused));
    }
    if (f.checks.empty()) {
        if (f.checksRefused.isEmpty()) {
            a.Out(QStringLiteral("health checks: none (%1)").arg(*f.checksFile));
        }
    } else {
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
    if (f.resetThisBoot) {
        a.Out(QStringLiteral("health action: a reset was decided in this boot - no heartbeat"));
    } else if (f.actionTaken) {
        a.Out(QStringLiteral("health action: taken - no notice at the service's end"));
    }
}

} // namespace

void AddStatus(const StatusFacts& f, CommandAnswer& a) {
    a.Out(f.serviceSince ? QStringLiteral("service: running since %1, pid %2")
                               .arg(f.serviceSince->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                               .arg(f.servicePid)
                         : QStringLiteral("service: not running"));
    a.Out(QStringLiteral("settings file: %1").arg(f.settingsPath));
    a.Out(QStringLiteral("watchdogs found: %1").arg(f.watchdogs.size()));
    const QString mark = f.serviceSince ? QStringLiteral(" (fed)") : QStringLiteral(" (asked)");
    for (int i = 0; i < f.watchdogs.size(); ++i) {
        a.Out(QStringLiteral("  %1%2").arg(f.watchdogs[i], i == f.activeRow ? mark : QString()));
    }
    if (f.device.isEmpty()) {
        a.Fail(ServiceExit::kNoWatchdog,
               QStringLiteral("no watchdog found%1")
                   .arg(f.onlyDevice.isEmpty() ? QString() : " at " + f.onlyDevice));
    } else {
        a.Out(QStringLiteral("device: %1").arg(f.device));
        if (!f.answered) {
            a.Fail(ServiceExit::kNoAnswer, QStringLiteral("the watchdog did not answer"));
        } else {
            a.Out(QStringLiteral("firmware: %1").arg(f.firmware));
            a.Out(f.countdown.Valid()
                      ? QStringLiteral("countdown: %1 minutes").arg(f.countdown.Minutes())
                      : QStringLiteral("countdown: not set"));
            a.Out(QStringLiteral("sound: %1").arg(OnOff(f.sound)));
            a.Out(QStringLiteral("resets: %1").arg(f.resets.size()));
            for (const Protocol::StatisticsRecord& r : f.resets) {
                // The watchdog's clock counts the year from 2000.
                a.Out(QStringLiteral("  %1-%2-%3T%4:%5")
                          .arg(2000 + r.year, 4, 10, QLatin1Char('0'))
                          .arg(r.month, 2, 10, QLatin1Char('0'))
                          .arg(r.day, 2, 10, QLatin1Char('0'))
                          .arg(r.hour, 2, 10, QLatin1Char('0'))
                          .arg(r.minute, 2, 10, QLatin1Char('0')));
            }
        }
    }
    a.Out(QStringLiteral("display adapters: %1").arg(f.adapters));
    a.Out(f.baseline > 0 ? QStringLiteral("baseline: %1 display adapters, saved %2")
                               .arg(f.baseline)
                               .arg(f.baselineDate)
                         : QStringLiteral("baseline: none"));
    if (f.countdownLeft) {
        a.Out(QStringLiteral("adapter countdown: running, %1 left").arg(*f.countdownLeft));
    }
    if (f.holdEnd) {
        a.Out(QStringLiteral("maintenance hold: until %1 (no action is taken)")
                  .arg(f.holdEnd->toString(Qt::ISODate)));
    }
    AddChecks(f, a);
    const Options& o = f.options;
    a.Out(QStringLiteral("options:"));
    a.Out(QStringLiteral("  watch-adapters: %1").arg(OnOff(o.watchAdapters)));
    a.Out(QStringLiteral("  reboot: %1").arg(OnOff(o.rebootByProgram)));
    a.Out(QStringLiteral("  use-watchdog-in-reboot: %1").arg(OnOff(o.useHgInReboot)));
    const AdapterCountdown adapterCountdown{o.countdownChoice};
    a.Out(adapterCountdown.Chosen()
              ? QStringLiteral("  adapter-countdown: %1 minutes").arg(adapterCountdown.Minutes())
              : QStringLiteral("  adapter-countdown: not set (the watch is off)"));
    a.Out(QStringLiteral("  count-adapters-at-boot: %1").arg(OnOff(o.countAdaptersAtBoot)));
    a.Out(QStringLiteral("  keep-computer-on: %1").arg(OnOff(o.keepComputerOn)));
    a.Out(QStringLiteral("  shutdown-notice: %1").arg(OnOff(o.shutdownNotice)));
}
