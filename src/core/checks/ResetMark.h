#pragma once

#include "base/Result.h"

#include <QString>

// A reset decision kept with the boot it was made in: a restart of the service in that boot (a
// crash, a SIGKILL, an upgrade) must not feed the watchdog again, a new boot must.
class ResetMark {
public:
    virtual ~ResetMark() = default;
    // True when a reset was decided in the running boot.
    virtual bool ThisBoot() = 0;
    // Kept for the running boot, or why it can't be.
    virtual Outcome Set() = 0;
};
