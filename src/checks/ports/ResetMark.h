#pragma once

#include <QString>

// A reset decision kept with the boot it was made in: a restart of the service in that boot (a
// crash, a SIGKILL, an upgrade) must not feed the watchdog again, a new boot must.
class ResetMark {
public:
    virtual ~ResetMark() = default;
    // True when a reset was decided in the running boot.
    virtual bool ThisBoot() = 0;
    // Kept for the running boot; false, with why set, when it can't be.
    virtual bool Set(QString* why) = 0;
};
