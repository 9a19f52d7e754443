/*
 * Emulates a watchdog that replies: each write to the device goes through Sim::Answer with the
 * current state, and the answers come back as input. Tests set or read that state under the mutex,
 * and judge the traffic from the writes the device recorded.
 */
#pragma once

// umockdev first: GLib's `signals` clashes with Qt's keyword macro.
#include "support/UmockdevWatchdog.h"

#include "SimDevice.h"

#include <algorithm>
#include <mutex>
#include <vector>

// The watchdog's side: answers like the device and keeps what it was told.
class Watchdog {
public:
    Watchdog(UmockdevBed& bed, int number) : device_(bed, Options(number)) {
        device_.OnEachWrite([this](const Bytes& written) {
            std::vector<Bytes> answers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answers = Sim::Answer(state_, written);
            }
            // Injected after the lock is released, so Set and State never wait on the device's
            // input path.
            for (const Bytes& a : answers) {
                device_.InjectInput(a);
            }
        });
        device_.Plug();
    }
    UmockdevHidDevice& device() { return device_; }
    void Set(const Sim::DeviceState& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = s;
    }
    Sim::DeviceState State() {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }
    std::vector<Sim::Command> Commands() const {
        std::vector<Sim::Command> out;
        for (const Bytes& w : device_.Writes()) {
            out.push_back(Sim::Classify(w));
        }
        return out;
    }
    int Count(Sim::Command c) const {
        const auto all = Commands();
        return static_cast<int>(std::count(all.begin(), all.end(), c));
    }

private:
    static UmockdevHidDevice::Options Options(int number) {
        UmockdevHidDevice::Options o;
        o.number = number;
        return o;
    }
    std::mutex mutex_;
    Sim::DeviceState state_;
    // Declared last, so it is destroyed first, while the mutex and state its write callback uses
    // still exist.
    UmockdevHidDevice device_;
};
