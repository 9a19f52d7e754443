#pragma once

#include <QDateTime>

#include <chrono>

// The PC's local clock, a port so that heartbeat bytes, dates and ping lines can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
    // Time that only goes forward, whatever is done to the wall clock: what intervals and
    // waits are measured in. Only differences mean anything.
    virtual std::chrono::milliseconds Monotonic() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
