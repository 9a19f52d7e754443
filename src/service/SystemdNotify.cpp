#include "service/SystemdNotify.h"

#include <systemd/sd-daemon.h>

namespace SystemdNotify {

void Ready() {
    sd_notify(0, "READY=1");
}

void Stopping() {
    sd_notify(0, "STOPPING=1");
}

void Alive() {
    sd_notify(0, "WATCHDOG=1");
}

std::chrono::milliseconds AliveInterval() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return std::chrono::milliseconds(0);
    }
    // Twice per period, so one late tick is not yet a hang.
    return std::chrono::milliseconds(usec / 2000);
}

} // namespace SystemdNotify
