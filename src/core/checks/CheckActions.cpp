/*
 * Carries out the configured action when a check fails. Take logs the decision, then asks for a
 * reboot, stops the heartbeat, or asks for the reboot with a timer running that stops the
 * heartbeat later. A refused reboot and the end of that timer both lead to StopHeartbeat, and the
 * timer being active is what tells RebootRefused that a reset is still due.
 */
#include "core/checks/CheckActions.h"

#include "core/Core.h"
#include "core/Log.h"
#include "core/adapters/Countdown.h"
#include "core/adapters/Rebooter.h"
#include "core/checks/Duration.h"
#include "core/checks/ResetMark.h"

#include <QPointer>

CheckActions::CheckActions(ActionSpec action, Rebooter& rebooter, Core& core, ResetMark* mark)
    : action_(std::move(action)), rebooter_(rebooter), core_(core), mark_(mark) {
    escalate_.setSingleShot(true);
    // Never early: a coarse timer may fire a twentieth of its interval before it.
    escalate_.setTimerType(Qt::PreciseTimer);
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
    const QString head = QStringLiteral("check %1: failing since %2 (%3) - ")
                             .arg(check, since.toString(Qt::ISODate), seen);
    if (action_.what == ActionSpec::Do::Log) {
        qCCritical(lcSession).noquote()
            << head + QStringLiteral("do = log: nothing is done (a dry run)");
        // A dry run is counted apart and returns here, before notices are withheld, so the core is
        // left as it was.
        ++logged_;
        emit Taken();
        return;
    }
    // Before the request: logind announces the shutdown as soon as it takes it.
    core_.WithholdNotices();
    switch (action_.what) {
    case ActionSpec::Do::Reboot:
        AskReboot(head + QStringLiteral("asking for a reboot"));
        break;
    case ActionSpec::Do::Reset:
        qCCritical(lcSession).noquote()
            << head + QStringLiteral("the heartbeat stops, the watchdog resets the machine");
        StopHeartbeat();
        break;
    case ActionSpec::Do::RebootThenReset:
        // Started before the request: RebootRefused acts only while this timer runs, so a refusal
        // given inside the call would otherwise be dropped and the full wait would follow. A
        // further Take while it runs starts the wait anew.
        escalate_.start();
        AskReboot(head + QStringLiteral("asking for a reboot; the heartbeat stops if it hasn't "
                                        "come in %1")
                             .arg(DurationText(action_.escalateAfter)));
        break;
    case ActionSpec::Do::Log:
        break;
    }
    emit Taken();
}

void CheckActions::AskReboot(const QString& line) {
    qCCritical(lcSession).noquote() << line;
    ++reboots_;
    // The answer may come after this object is gone; the pointer is null by then and the answer is
    // dropped.
    QPointer<CheckActions> self(this);
    rebooter_.RebootAnswered([self](bool accepted) {
        if (self && !accepted) {
            self->RebootRefused();
        }
    });
}

void CheckActions::RebootRefused() {
    if (action_.what != ActionSpec::Do::RebootThenReset) {
        qCCritical(lcSession).noquote()
            << QStringLiteral("health action: the reboot could not be asked - the watchdog goes "
                              "on being fed (do = reboot-then-reset would reset the machine)");
        return;
    }
    // An idle timer means the heartbeat was already stopped, by the time-out or an earlier
    // refusal; going on would count a second reset.
    if (!escalate_.isActive()) {
        return;
    }
    // As a reboot that hangs: nothing would end the service, so the reset comes now.
    escalate_.stop();
    qCCritical(lcSession).noquote()
        << QStringLiteral("health action: the reboot could not be asked - the heartbeat stops "
                          "now, the watchdog resets the machine");
    StopHeartbeat();
}

void CheckActions::StopHeartbeat() {
    ++resets_;
    core_.WithholdNotices();
    core_.StopHeartbeat();
    // The mark is optional. Failing to set it only warns, as the heartbeat has already stopped by
    // now.
    if (const Outcome kept = mark_ ? mark_->Set() : Outcome(); !kept) {
        qCWarning(lcSession).noquote()
            << "the reset is not kept for a restart of the service:" << kept.Why();
    }
    emit Taken();
}
