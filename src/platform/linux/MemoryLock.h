#pragma once

#include <QString>

// Keeps every page of the process in memory, those mapped now and those mapped later: a feeder
// whose heartbeat path was paged out waits on the disk under memory pressure and feeds late.
class MemoryLock {
public:
    // True when locked; otherwise why not, in *why (the limit or the missing capability).
    static bool LockAll(QString* why);
};
