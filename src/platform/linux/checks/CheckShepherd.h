#pragma once

#include <sys/types.h>
#include <cstdint>
#include <vector>

// The first process of a check's run, forked by the runner: it becomes the check's user, a
// session of its own and the subreaper of all the check starts, then starts the program and
// waits for its end, its time-out or the runner's going away (its control pipe closing). Then it
// kills every process left below it, those that left the session or the process group
// (setsid -f) included: an orphan of the check is reparented to it, never to init. It kills as
// the check's own user, so the unit needs no CAP_KILL. Last it writes how the program ended to
// its status pipe and exits.
//
// Between fork and _exit only async-signal-safe calls: the service has other threads.
namespace shepherd {

// A record on the status pipe.
struct Message {
    enum Kind : int32_t {
        // value: errno; the program did not start (before or at exec).
        kNotStarted = 1,
        // The last record. value: the wait status of the program.
        kExited = 2,
        // The last record: the time-out passed; the program and all it started are gone.
        kTimedOut = 3,
        // The last record: the runner went away first; all is gone.
        kEnded = 4,
    };
    int32_t kind = 0;
    int32_t value = 0;
};

// Everything the run needs, made before the fork.
struct Launch {
    std::vector<char*> argv;
    std::vector<char*> envp;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    int64_t timeoutMs = 0;
    // What the unit's LimitMEMLOCK= may have raised is set back to the kernel's default.
    uint64_t memlock = 8ULL << 20;
};

// In the forked child; never returns. The descriptors: /dev/null, the write ends of the output
// and status pipes, the read end of the control pipe; every other one is closed.
[[noreturn]] void Run(const Launch& launch, int nullFd, int outFd, int statusFd, int controlFd);

} // namespace shepherd
