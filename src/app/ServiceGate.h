#pragma once

#include "core/BeatTimer.h"
#include "core/Log.h"
#include "core/OtherFeeder.h"
#include "core/device/FilteredHid.h"
#include "platform/linux/FeederLock.h"
#include "platform/linux/FeederLockWatch.h"

#include <memory>

// Keeps the desktop program off the watchdogs while hangguardd feeds them: the HID controller
// the core sees lists no device then. The lock is looked at when its watch says it may have
// changed, so the desktop program lets go when the service starts and takes over when it stops.
// Where no watch can be had, it is looked at every few seconds instead; on the core's beat that
// look costs no wake of its own.
class ServiceGate : public OtherFeeder {
public:
    // The look's period when the lock can't be watched.
    static constexpr int kLookMs = 2000;

    ServiceGate(HidController& inner, FeederLock& lock)
        : ServiceGate(inner, lock, std::make_unique<FeederLockWatch>(lock.Path())) {}
    // No watch (nullptr), or one that can't watch: the look every kLookMs.
    ServiceGate(HidController& inner, FeederLock& lock, std::unique_ptr<FeederLockWatch> watch)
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
            QObject::connect(watch_.get(), &FeederLockWatch::Changed, &filtered_,
                             [this] { Look(); });
        }
        LookOnTimeIfBlind();
    }
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    HidController& hid() { return filtered_; }
    bool Feeds() const override { return serviceFeeds_; }
    // The timer of the look without a watch, for the core's beat to drive.
    BeatTimer& LookTimer() { return timer_; }

private:
    void Look() {
        LookOnTimeIfBlind();
        const bool feeds = lock_.HeldByService();
        if (feeds == serviceFeeds_) {
            return;
        }
        serviceFeeds_ = feeds;
        qCInfo(lcDevice)
            << (feeds ? "the hangguardd service started: this program leaves the watchdog"
                      : "the hangguardd service stopped: this program feeds the watchdog");
        // Before the list follows: its emptying is then no loss of the watchdog.
        emit Changed(feeds);
        filtered_.RuleChanged();
    }

    void LookOnTimeIfBlind() {
        const Outcome watching = watch_ ? watch_->Watching() : Outcome();
        if (timer_.isActive() || (watch_ && watching)) {
            return;
        }
        const QString why = watch_ ? QStringLiteral(" (%1)").arg(watching.Why()) : QString();
        qCWarning(lcDevice).noquote()
            << QStringLiteral("the feeder lock is not watched%1: it is looked at "
                              "every %2 s")
                   .arg(why)
                   .arg(kLookMs / 1000);
        timer_.start();
    }

    FeederLock& lock_;
    bool serviceFeeds_ = false;
    FilteredHid filtered_;
    BeatTimer timer_;
    std::unique_ptr<FeederLockWatch> watch_;
};
