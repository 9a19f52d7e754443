#pragma once

#include "core/ports/Clock.h"

#include <QtGlobal>

// The PC's clock in its local time. QDateTime's local time reads the time zone again (a stat of
// /etc/localtime) on every call, and the heartbeat asks for the time twice a second: the zone
// is read at most once a minute here, so a zone the user changes shows within a minute. A
// daylight-saving change is in the zone's rules and shows at once.
class SystemClock final : public Clock {
public:
    QDateTime Now() const override;
    // CLOCK_BOOTTIME: it goes on through a suspend, and no clock step moves it.
    std::chrono::milliseconds Monotonic() const override;

private:
    mutable qint64 zoneReadAt_ = 0; // ms since the epoch; 0: never
};
