#include "platform/linux/checks/CheckShepherd.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shepherd {
namespace {

// The shepherd's fixed descriptors; the program keeps only 0, 1 and 2.
constexpr int kStatusFd = 3;
constexpr int kControlFd = 4;

void Send(int32_t kind, int32_t value) {
    const Message m{kind, value};
    ssize_t n = 0;
    do {
        n = ::write(kStatusFd, &m, sizeof m);
    } while (n < 0 && errno == EINTR);
}

[[noreturn]] void Fail(int error) {
    Send(Message::kNotStarted, error);
    Send(Message::kExited, 127 << 8);
    ::_exit(127);
}

void CloseFrom(int first) {
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0U) == 0) {
        return;
    }
    rlimit lim{};
    const int top =
        ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? int(lim.rlim_cur) : 65536;
    for (int fd = first; fd < top; ++fd) {
        ::close(fd);
    }
}

int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The parent pid in /proc/<pid>/stat's text; -1 when it can't be read.
pid_t ParentOf(const char* pidText) {
    char path[64] = "/proc/";
    size_t n = 6;
    for (const char* p = pidText; *p != '\0' && n < sizeof path - 6; ++p) {
        path[n++] = *p;
    }
    const char tail[] = "/stat";
    for (size_t i = 0; i < sizeof tail; ++i) {
        path[n++] = tail[i];
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) {
        return -1;
    }
    buf[got] = '\0';
    // "pid (comm) S ppid ...": comm may hold anything, so from the last ')'.
    const char* close = nullptr;
    for (const char* p = buf; *p != '\0'; ++p) {
        if (*p == ')') {
            close = p;
        }
    }
    if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') {
        return -1;
    }
    pid_t ppid = 0;
    for (const char* p = close + 4; *p >= '0' && *p <= '9'; ++p) {
        ppid = ppid * 10 + (*p - '0');
    }
    return ppid;
}

// SIGKILL to every child of this process; an orphan below it is one of them.
void KillChildren() {
    const pid_t self = ::getpid();
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    alignas(8) char buf[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (got <= 0) {
            break;
        }
        for (long off = 0; off < got;) {
            struct Entry {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(buf + off);
            off += e->reclen;
            if (e->name[0] < '1' || e->name[0] > '9') {
                continue;
            }
            if (ParentOf(e->name) == self) {
                pid_t pid = 0;
                for (const char* p = e->name; *p >= '0' && *p <= '9'; ++p) {
                    pid = pid * 10 + (*p - '0');
                }
                ::kill(pid, SIGKILL);
            }
        }
    }
    ::close(dir);
}

// Kills and reaps until nothing is left below; the program's wait status when it was reaped
// here.
void EndAll(pid_t program, bool* reaped, int* status) {
    for (;;) {
        // Fast path: nothing left below (a program that exited alone).
        int st = 0;
        pid_t got = ::waitpid(-1, &st, WNOHANG);
        if (got < 0 && errno == ECHILD) {
            return;
        }
        if (got == program && !*reaped) {
            *reaped = true;
            *status = st;
        }
        if (got > 0) {
            continue;
        }
        KillChildren();
        got = ::waitpid(-1, &st, 0);
        if (got < 0 && errno == ECHILD) {
            return;
        }
        if (got == program && !*reaped) {
            *reaped = true;
            *status = st;
        }
    }
}

[[noreturn]] void StartProgram(const Launch& l) {
    // A session of its own, apart from the shepherd's: a "kill 0" of the program's reaches
    // only its own group.
    ::setsid();
    ::close(kControlFd);
    ::execve(l.argv[0], l.argv.data(), l.envp.data());
    const int error = errno;
    Send(Message::kNotStarted, error);
    ::_exit(127);
}

} // namespace

void Run(const Launch& l, int nullFd, int outFd, int statusFd, int controlFd) {
    // The four descriptors to 0..4, every other one closed (a hidraw node, the feeder lock,
    // the command socket are not the program's).
    const int n = ::fcntl(nullFd, F_DUPFD, 5);
    const int o = ::fcntl(outFd, F_DUPFD, 5);
    const int s = ::fcntl(statusFd, F_DUPFD, 5);
    const int c = ::fcntl(controlFd, F_DUPFD, 5);
    if (n < 0 || o < 0 || s < 0 || c < 0 || ::dup2(s, kStatusFd) < 0 || ::dup2(c, kControlFd) < 0 ||
        ::dup2(n, STDIN_FILENO) < 0 || ::dup2(o, STDOUT_FILENO) < 0 ||
        ::dup2(o, STDERR_FILENO) < 0) {
        ::_exit(126);
    }
    CloseFrom(5);
    ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC);

    // The service's signal handling is not the program's: the mask and every disposition back
    // to the defaults (an ignored SIGPIPE would be inherited through exec).
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        ::sigaction(sig, &dfl, nullptr);
    }
    // No controlling terminal of whoever started the service.
    ::setsid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // The heartbeat's real-time policy and the unit's memory-lock limit are not the checks'.
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    rlimit memlock{};
    if (::getrlimit(RLIMIT_MEMLOCK, &memlock) == 0 &&
        (memlock.rlim_cur > l.memlock || memlock.rlim_max > l.memlock)) {
        memlock.rlim_cur = l.memlock;
        memlock.rlim_max = l.memlock;
        ::setrlimit(RLIMIT_MEMLOCK, &memlock);
    }
    if (::getuid() != l.uid || ::getgid() != l.gid || ::geteuid() != l.uid) {
        if (::setgroups(l.groups.size(), l.groups.data()) != 0 || ::setgid(l.gid) != 0 ||
            ::setuid(l.uid) != 0) {
            Fail(errno);
        }
    }
    if (::chdir("/") != 0) {
        Fail(errno);
    }
    const int64_t deadline = NowMs() + l.timeoutMs;
    const pid_t program = ::fork();
    if (program < 0) {
        Fail(errno);
    }
    if (program == 0) {
        StartProgram(l);
    }
    // The output pipe is the program's alone: it reads end of file once all it started is gone.
    ::dup2(STDIN_FILENO, STDOUT_FILENO);
    ::dup2(STDIN_FILENO, STDERR_FILENO);
    const int pidfd = int(::syscall(SYS_pidfd_open, program, 0));

    bool reaped = false;
    int status = 0;
    int32_t end = Message::kExited;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            end = Message::kTimedOut;
            break;
        }
        pollfd fds[2] = {{kControlFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        // Without a pidfd the end is looked for twenty times a second.
        const int wait =
            pidfd >= 0 ? int(left < 1000000 ? left : 1000000) : int(left < 50 ? left : 50);
        const int ready = ::poll(fds, pidfd >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) {
            end = Message::kEnded;
            break;
        }
        if (fds[0].revents != 0) {
            end = Message::kEnded;
            break;
        }
        if (pidfd < 0 || fds[1].revents != 0) {
            int st = 0;
            const pid_t got = ::waitpid(program, &st, WNOHANG);
            if (got == program) {
                reaped = true;
                status = st;
                break;
            }
        }
    }
    EndAll(program, &reaped, &status);
    Send(end, status);
    ::_exit(0);
}

} // namespace shepherd
