#pragma once

#include "base/Result.h"

// Keeps every page of the process in memory once it is used, in what is mapped now and what is
// mapped later: a feeder whose heartbeat path was paged out waits on the disk under memory
// pressure and feeds late. Pages never touched stay out (Qt's libraries and the thread stacks
// would otherwise all be read in, some 60 MB more).
class MemoryLock {
public:
    // Done when locked; otherwise why not (the limit or the missing capability).
    static Outcome LockAll();
};
