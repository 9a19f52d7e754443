#pragma once

#include "core/checks/ChecksSystem.h"

// The users of the password database (NSS, as the runner becomes them) and the file system.
class LinuxChecksSystem : public ChecksSystem {
public:
    bool UserExists(const QString& user, QString* why) override;
    bool Runnable(const QString& path, QString* why) override;
};
