/* Preloaded into a program under test: its wall clock (CLOCK_REALTIME and its coarse form,
 * gettimeofday, time) runs ahead or behind by the seconds written in the file named by
 * HG_CLOCK_SHIFT_FILE, read at every call, so a test can step the clock of one process either
 * way while it runs. The monotonic and boot clocks are left alone, as a step of a real clock
 * leaves them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long long Shift(void) {
    const char* path = getenv("HG_CLOCK_SHIFT_FILE");
    if (path == NULL) {
        return 0;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    buf[n] = '\0';
    return strtoll(buf, NULL, 10);
}

typedef int (*ClockGettime)(clockid_t, struct timespec*);

int clock_gettime(clockid_t id, struct timespec* ts) {
    static ClockGettime real = NULL;
    if (real == NULL) {
        /* POSIX's way from dlsym's object pointer to a function pointer. */
        void* sym = dlsym(RTLD_NEXT, "clock_gettime");
        memcpy(&real, &sym, sizeof real);
    }
    const int r = real(id, ts);
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        ts->tv_sec += Shift();
    }
    return r;
}

int gettimeofday(struct timeval* tv, void* tz) {
    struct timespec ts;
    (void)tz;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        return -1;
    }
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out != NULL) {
        *out = ts.tv_sec;
    }
    return ts.tv_sec;
}
