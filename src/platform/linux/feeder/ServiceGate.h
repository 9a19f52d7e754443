#pragma once

#include "core/BeatTimer.h"
#include "core/ports/OtherFeeder.h"
#include "core/ports/FilteredHid.h"
#include "platform/linux/feeder/FeederLock.h"
#include "platform/linux/feeder/FeederLockWatch.h"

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

    ServiceGate(HidController& inner, FeederLock& lock);
    // No watch (nullptr), or one that can't watch: the look every kLookMs.
    ServiceGate(HidController& inner, FeederLock& lock, std::unique_ptr<FeederLockWatch> watch);
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    HidController& hid() { return filtered_; }
    bool Feeds() const override { return serviceFeeds_; }
    // The timer of the look without a watch, for the core's beat to drive.
    BeatTimer& LookTimer() { return timer_; }

private:
    void Look();
    void LookOnTimeIfBlind();

    FeederLock& lock_;
    bool serviceFeeds_ = false;
    FilteredHid filtered_;
    BeatTimer timer_;
    std::unique_ptr<FeederLockWatch> watch_;
};
