#pragma once

#include <QString>

// What checks.conf names on this system, asked when the file is loaded: a check whose user or
// program is not there could never start, and is the file's fault rather than the machine's.
class ChecksSystem {
public:
    virtual ~ChecksSystem() = default;
    // True when the user exists; else why not.
    virtual bool UserExists(const QString& user, QString* why) = 0;
    // True when the path names an executable regular file (links followed); else why not.
    virtual bool Runnable(const QString& path, QString* why) = 0;
};
