#pragma once

#include "core/checks/ChecksSystem.h"

// The users of the password database (NSS, as the runner becomes them) and the file system.
class LinuxChecksSystem : public ChecksSystem {
public:
    Outcome UserExists(const QString& user) override;
    Outcome Runnable(const QString& path) override;
};
