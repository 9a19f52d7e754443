/* Preloaded into the service for the bench: every fsync and fdatasync takes 2 s more, as on a
 * metrics folder whose file system answers a flush only after that long. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <time.h>

typedef int (*SyncFn)(int);

static void Wait(void) {
    struct timespec two = {2, 0};
    while (nanosleep(&two, &two) != 0) {
    }
}

static SyncFn Real(const char* name) {
    void* sym = dlsym(RTLD_NEXT, name);
    SyncFn fn;
    memcpy(&fn, &sym, sizeof fn);
    return fn;
}

int fsync(int fd) {
    Wait();
    return Real("fsync")(fd);
}

int fdatasync(int fd) {
    Wait();
    return Real("fdatasync")(fd);
}
