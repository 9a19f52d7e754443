/* A file system that stops answering, as an NFS or CIFS server gone away: mounted on DIR (in
 * the caller's mount namespace), it answers the kernel's FUSE_INIT and then reads every request
 * without an answer, so every stat under DIR waits. "ready" on stdout once mounted. It runs
 * until killed; its end aborts the mount (the waiters get ENOTCONN).
 *   fuse-stall DIR */
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuse-stall DIR\n");
        return 2;
    }
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "fuse-stall: /dev/fuse: %s\n", strerror(errno));
        return 77;
    }
    char options[128];
    snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other", fd);
    if (mount("stall", argv[1], "fuse", MS_NOSUID | MS_NODEV, options) != 0) {
        fprintf(stderr, "fuse-stall: mount %s: %s\n", argv[1], strerror(errno));
        return 77;
    }
    static char buf[FUSE_MIN_READ_BUFFER + 65536];
    int ready = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == ENOENT) {
                continue;
            }
            fprintf(stderr, "fuse-stall: read: %s\n", strerror(errno));
            return 1;
        }
        const struct fuse_in_header* in = (const struct fuse_in_header*)buf;
        if (in->opcode == FUSE_INIT && !ready) {
            const struct fuse_init_in* init = (const struct fuse_init_in*)(in + 1);
            struct {
                struct fuse_out_header h;
                struct fuse_init_out o;
            } reply;
            memset(&reply, 0, sizeof reply);
            reply.h.len = sizeof reply;
            reply.h.unique = in->unique;
            reply.o.major = FUSE_KERNEL_VERSION;
            reply.o.minor =
                init->minor < FUSE_KERNEL_MINOR_VERSION ? init->minor : FUSE_KERNEL_MINOR_VERSION;
            reply.o.max_write = 65536;
            reply.o.max_readahead = init->max_readahead;
            if (write(fd, &reply, sizeof reply) != (ssize_t)sizeof reply) {
                fprintf(stderr, "fuse-stall: init reply: %s\n", strerror(errno));
                return 1;
            }
            ready = 1;
            printf("ready\n");
            fflush(stdout);
        }
        /* Everything else: read and never answered. */
    }
}
