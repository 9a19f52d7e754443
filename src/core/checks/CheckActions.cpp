/*
 * Carries out the configured answer to a failing check: a reboot request, a heartbeat stop, or the
 * first followed by the second. Take logs the decision and acts on it; for the combined choice it
 * also starts a one-shot timer, whose time-out calls StopHeartbeat. Both count what they did and
 * raise Taken.
 */
#include "core/checks/CheckActions.h"

#include "core/Log.h"
#include "core/adapters/Countdown.h"
#include "core/checks/Duration.h"
#include "core/Core.h"

CheckActions::CheckActions(ActionSpec action, Rebooter& rebooter, Core& core)
    : action_(std::move(action)), rebooter_(rebooter), core_(core) {
    escalate_.setSingleShot(true);
    // Never early: a coarse timer may fire a twentieth of its interval before it.
    escalate_.setTimerType(Qt::PreciseTimer);
    // Read from action_, because the parameter has been moved from by now.
    escalate_.setInterval(std::chrono::milliseconds(action_.escalateAfter));
    connect(&escalate_, &QTimer::timeout, this, [this] {
        qCCritical(lcSession).noquote()
            << QStringLiteral("health action: the service still runs %1 after the reboot was "
                              "asked for - the heartbeat stops, the watchdog resets the machine")
                   .arg(DurationText(action_.escalateAfter));
        StopHeartbeat();
    });
}

void CheckActions::Take(const QString& check, const QString& seen, const QDateTime& since) {
    // One arg call fills all three places in a single pass, so a percent sign inside seen is not
    // taken for a place marker.
    const QString head = QStringLiteral("check %1: failing since %2 (%3) - ")
                             .arg(check, since.toString(Qt::ISODate), seen);
    switch (action_.what) {
    case ActionSpec::Do::Reboot:
        qCCritical(lcSession).noquote() << head + QStringLiteral("asking for a reboot");
        // Counts requests, accepted or not; the result of RebootComputer is not used.
        ++reboots_;
        RebootComputer(rebooter_, EWX_REBOOT | EWX_FORCE);
        break;
    case ActionSpec::Do::Reset:
        qCCritical(lcSession).noquote()
            << head + QStringLiteral("the heartbeat stops, the watchdog resets the machine");
        StopHeartbeat();
        break;
    case ActionSpec::Do::RebootThenReset:
        qCCritical(lcSession).noquote()
            << head + QStringLiteral("asking for a reboot; the heartbeat stops if it hasn't come "
                                     "in %1")
                          .arg(DurationText(action_.escalateAfter));
        // A refused request changes nothing: the reset comes all the same.
        ++reboots_;
        RebootComputer(rebooter_, EWX_REBOOT | EWX_FORCE);
        escalate_.start();
        break;
    }
    emit Taken();
}

void CheckActions::StopHeartbeat() {
    ++resets_;
    core_.StopHeartbeat();
    // Raised here as well because the timer comes here without going through Take; a plain reset
    // therefore raises it twice.
    emit Taken();
}
