/*
 * Defines fsync and fdatasync in the test program itself, so calls bound to these symbols pass a
 * gate that fails, parks or forwards them. One mutex guards the mode and the count of parked
 * callers.
 */
#include "FsyncGate.h"

#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex g_m;
std::condition_variable g_cv;
fsyncgate::Mode g_mode = fsyncgate::Mode::Open;
int g_waiting = 0;

using SyncFn = int (*)(int);

SyncFn Real(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    SyncFn fn = nullptr;
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

int Through(const char* name, int fd) {
    {
        std::unique_lock<std::mutex> lock(g_m);
        if (g_mode == fsyncgate::Mode::Fail) {
            errno = EIO;
            return -1;
        }
        ++g_waiting;
        g_cv.notify_all();
        // A caller already parked when the mode turns to Fail still makes the real call.
        g_cv.wait(lock, [] { return g_mode != fsyncgate::Mode::Hold; });
        --g_waiting;
    }
    // The lock is released by now, so a slow flush can't block Set or Waiting.
    return Real(name)(fd);
}

} // namespace

namespace fsyncgate {

void Set(Mode mode) {
    std::lock_guard<std::mutex> lock(g_m);
    g_mode = mode;
    g_cv.notify_all();
}

int Waiting() {
    std::lock_guard<std::mutex> lock(g_m);
    return g_waiting;
}

} // namespace fsyncgate

extern "C" int fsync(int fd) {
    return Through("fsync", fd);
}

extern "C" int fdatasync(int fd) {
    return Through("fdatasync", fd);
}
