#pragma once

#include <QDateTime>

// The PC's local clock, a port so that heartbeat bytes, dates and ping lines can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};
