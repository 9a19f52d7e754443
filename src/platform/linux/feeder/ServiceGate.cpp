/*
 * Follows who holds the feeder lock and opens or shuts the filtered HID controller to match. The
 * watch's signal and the timer both lead to Look(), which reads the lock anew, compares the answer
 * with serviceFeeds_ and acts only on a difference. The filter's rule reads that same flag, so one
 * bool decides both the device list and Feeds().
 */
#include "platform/linux/feeder/ServiceGate.h"

#include "core/Log.h"

ServiceGate::ServiceGate(HidController& inner, FeederLock& lock)
    : ServiceGate(inner, lock, std::make_unique<FeederLockWatch>(lock.Path())) {}

ServiceGate::ServiceGate(HidController& inner, FeederLock& lock,
                         std::unique_ptr<FeederLockWatch> watch)
    : lock_(lock), filtered_(inner, [this](HidDevice&) { return !serviceFeeds_; }),
      watch_(std::move(watch)) {
    // The watch is on before this look: a change in between is heard of.
    serviceFeeds_ = lock_.HeldByService();
    if (serviceFeeds_) {
        qCInfo(lcDevice) << "the hangguardd service feeds the watchdog: this program leaves it";
    }
    timer_.setInterval(kLookMs);
    QObject::connect(&timer_, &BeatTimer::timeout, &filtered_, [this] { Look(); });
    if (watch_) {
        QObject::connect(watch_.get(), &FeederLockWatch::Changed, &filtered_, [this] { Look(); });
    }
    LookOnTimeIfBlind();
}

void ServiceGate::Look() {
    // Asked again at every look, so a watch that has stopped watching since then hands over to the
    // timer.
    LookOnTimeIfBlind();
    const bool feeds = lock_.HeldByService();
    if (feeds == serviceFeeds_) {
        return;
    }
    // Set before the signal and the rule change, since the filter's rule and Feeds() both read it.
    serviceFeeds_ = feeds;
    qCInfo(lcDevice) << (feeds ? "the hangguardd service started: this program leaves the watchdog"
                               : "the hangguardd service stopped: this program feeds the watchdog");
    // Before the list follows: its emptying is then no loss of the watchdog.
    emit Changed(feeds);
    filtered_.RuleChanged();
}

void ServiceGate::LookOnTimeIfBlind() {
    const Outcome watching = watch_ ? watch_->Watching() : Outcome();
    if (timer_.isActive() || (watch_ && watching)) {
        return;
    }
    const QString why = watch_ ? QStringLiteral(" (%1)").arg(watching.Why()) : QString();
    qCWarning(lcDevice).noquote() << QStringLiteral(
                                         "the feeder lock is not watched%1: it is looked at "
                                         "every %2 s")
                                         .arg(why)
                                         .arg(kLookMs / 1000);
    timer_.start();
}
