#pragma once

#include "base/Result.h"

#include <QString>

struct ChecksConfig;

// What checks.conf names on this system, asked when the file is loaded: a check whose user or
// program is not there could never start, and is the file's fault rather than the machine's.
class ChecksSystem {
public:
    virtual ~ChecksSystem() = default;
    // Done when the user exists; else why not.
    virtual Outcome UserExists(const QString& user) = 0;
    // Done when the path names an executable regular file (links followed); else why not.
    virtual Outcome Runnable(const QString& path) = 0;
};

// Every user and program of the checks and the repairs (each check's and [action]'s), on
// this system; the first that isn't there ("[command pool]: user miner: no such user").
Outcome CheckOnSystem(const ChecksConfig& config, ChecksSystem& system);
