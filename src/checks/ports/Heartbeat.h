#pragma once

// What a check's action may do to the feeding of the watchdog; the service's core behind it.
class Heartbeat {
public:
    virtual ~Heartbeat() = default;
    // From now on no ending of the service sends a notice: the watchdog keeps counting through
    // the reboot, so a reboot that hangs is still reset.
    virtual void WithholdNotices() = 0;
    // No heartbeat more in this run: the watchdog resets the machine.
    virtual void Stop() = 0;
};
