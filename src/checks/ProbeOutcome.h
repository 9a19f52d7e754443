#pragma once

#include <QString>

// What one probe of a check found: healthy or not, and what was seen, for the log.
struct ProbeOutcome {
    bool ok = false;
    QString seen;
};
