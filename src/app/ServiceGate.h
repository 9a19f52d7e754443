#pragma once

#include "core/BeatTimer.h"
#include "core/Log.h"
#include "core/device/FilteredHid.h"
#include "platform/linux/FeederLock.h"

// Keeps the desktop program off the watchdogs while hangguardd feeds them: the HID controller
// the core sees lists no device then. Looked at every few seconds, so the desktop program lets
// go when the service starts and takes over when it stops; on the core's beat the look costs
// no wake of its own.
class ServiceGate {
public:
    static constexpr int kLookMs = 2000;

    ServiceGate(HidController& inner, FeederLock& lock)
        : lock_(lock), filtered_(inner, [this](HidDevice&) { return !serviceFeeds_; }) {
        serviceFeeds_ = lock_.HeldByService();
        if (serviceFeeds_) {
            qCInfo(lcDevice) << "the hangguardd service feeds the watchdog: this program leaves it";
        }
        timer_.setInterval(kLookMs);
        QObject::connect(&timer_, &BeatTimer::timeout, &filtered_, [this] { Look(); });
        timer_.start();
    }
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    HidController& hid() { return filtered_; }
    // The look's timer, for the core's beat to drive.
    BeatTimer& LookTimer() { return timer_; }

private:
    void Look() {
        const bool feeds = lock_.HeldByService();
        if (feeds == serviceFeeds_) {
            return;
        }
        serviceFeeds_ = feeds;
        qCInfo(lcDevice)
            << (feeds ? "the hangguardd service started: this program leaves the watchdog"
                      : "the hangguardd service stopped: this program feeds the watchdog");
        filtered_.RuleChanged();
    }

    FeederLock& lock_;
    bool serviceFeeds_ = false;
    FilteredHid filtered_;
    BeatTimer timer_;
};
