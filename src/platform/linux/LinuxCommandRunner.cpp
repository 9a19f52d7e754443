#include "platform/linux/LinuxCommandRunner.h"

#include "core/Log.h"
#include "platform/linux/UniqueFd.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

struct LinuxCommandRunner::Child {
    pid_t pid = -1;
    UniqueFd pidfd;
    // The child writes its errno here when it can't become the user or exec.
    UniqueFd errorPipe;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timer;
    std::chrono::seconds timeout{0};
    bool timedOut = false;
    Done done;
};

namespace {

// Everything the child needs, made before the fork: after it only async-signal-safe calls.
struct Launch {
    std::vector<QByteArray> words;
    std::vector<char*> argv;
    std::vector<QByteArray> envWords;
    std::vector<char*> envp;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

bool Prepare(const QStringList& args, const QString& user, Launch* l, QString* why) {
    const QByteArray name = user.toLocal8Bit();
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        *why = QStringLiteral("no user %1").arg(user);
        return false;
    }
    l->uid = pw.pw_uid;
    l->gid = pw.pw_gid;
    int count = 64;
    l->groups.resize(size_t(count));
    if (::getgrouplist(name.constData(), pw.pw_gid, l->groups.data(), &count) < 0) {
        l->groups.resize(size_t(count));
        ::getgrouplist(name.constData(), pw.pw_gid, l->groups.data(), &count);
    }
    l->groups.resize(size_t(std::max(count, 0)));
    for (const QString& a : args) {
        l->words.push_back(QFile::encodeName(a));
    }
    for (QByteArray& w : l->words) {
        l->argv.push_back(w.data());
    }
    l->argv.push_back(nullptr);
    l->envWords = {QByteArrayLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"),
                   QByteArray("HOME=") + pw.pw_dir, QByteArray("USER=") + pw.pw_name,
                   QByteArray("LOGNAME=") + pw.pw_name, QByteArrayLiteral("LANG=C.UTF-8")};
    for (QByteArray& w : l->envWords) {
        l->envp.push_back(w.data());
    }
    l->envp.push_back(nullptr);
    return true;
}

[[noreturn]] void ChildFail(int pipeFd) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeFd, &error, sizeof error);
    ::_exit(127);
}

// In the child, between fork and exec.
[[noreturn]] void BecomeAndExec(const Launch& l, int nullFd, int pipeFd) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The heartbeat's real-time policy is not the checks': they run as ordinary work.
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    ::dup2(nullFd, STDIN_FILENO);
    ::dup2(nullFd, STDOUT_FILENO);
    if (::getuid() != l.uid || ::getgid() != l.gid || ::geteuid() != l.uid) {
        if (::setgroups(l.groups.size(), l.groups.data()) != 0 || ::setgid(l.gid) != 0 ||
            ::setuid(l.uid) != 0) {
            ChildFail(pipeFd);
        }
    }
    if (::chdir("/") != 0) {
        ChildFail(pipeFd);
    }
    ::execve(l.argv[0], l.argv.data(), l.envp.data());
    ChildFail(pipeFd);
}

} // namespace

LinuxCommandRunner::LinuxCommandRunner() = default;

LinuxCommandRunner::~LinuxCommandRunner() {
    for (const auto& c : children_) {
        ::kill(-c->pid, SIGKILL);
        ::waitpid(c->pid, nullptr, 0);
    }
}

void LinuxCommandRunner::Run(const QStringList& argv, const QString& user,
                             std::chrono::seconds timeout, Done done) {
    auto later = [this, done](const QString& why, bool notStarted = false) {
        QTimer::singleShot(0, this, [done, why, notStarted] {
            Result r;
            r.seen = why;
            r.notStarted = notStarted;
            done(r);
        });
    };
    Launch launch;
    QString why;
    if (argv.isEmpty() || !Prepare(argv, user, &launch, &why)) {
        later(why.isEmpty() ? QStringLiteral("no program") : why, true);
        return;
    }
    UniqueFd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int pipeFds[2] = {-1, -1};
    if (!nullFd.valid() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        later(QStringLiteral("not started: %1").arg(Log::ErrnoText(errno)));
        return;
    }
    UniqueFd errorRead(pipeFds[0]);
    UniqueFd errorWrite(pipeFds[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        BecomeAndExec(launch, nullFd.get(), errorWrite.get());
    }
    const int forkError = errno;
    nullFd.reset();
    errorWrite.reset();
    if (pid < 0) {
        later(QStringLiteral("not started: %1").arg(Log::ErrnoText(forkError)));
        return;
    }
    // Both sides set the group, so the time-out's kill finds it whichever runs first.
    ::setpgid(pid, pid);
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->errorPipe = std::move(errorRead);
    child->timeout = timeout;
    child->done = std::move(done);
    child->pidfd.reset(int(::syscall(SYS_pidfd_open, pid, 0)));
    Child* c = child.get();
    child->timer = std::make_unique<QTimer>();
    child->timer->setSingleShot(true);
    connect(child->timer.get(), &QTimer::timeout, this, [this, c] {
        c->timedOut = true;
        ::kill(-c->pid, SIGKILL);
        if (!c->pidfd.valid()) {
            Ended(c);
        }
    });
    child->timer->start(std::chrono::milliseconds(timeout));
    if (child->pidfd.valid()) {
        child->notifier =
            std::make_unique<QSocketNotifier>(child->pidfd.get(), QSocketNotifier::Read);
        connect(child->notifier.get(), &QSocketNotifier::activated, this, [this, c] { Ended(c); });
    }
    children_.push_back(std::move(child));
}

void LinuxCommandRunner::Ended(Child* c) {
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(c->pid, &status, c->pidfd.valid() && !c->timedOut ? WNOHANG : 0);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return;
    }
    // Children it left behind go with it.
    ::kill(-c->pid, SIGKILL);
    int childError = 0;
    const bool setupFailed =
        ::read(c->errorPipe.get(), &childError, sizeof childError) == ssize_t(sizeof childError);
    Result r;
    if (c->timedOut) {
        r.seen =
            QStringLiteral("timed out after %1 s, ended with its children").arg(c->timeout.count());
    } else if (setupFailed) {
        r.seen = QStringLiteral("not started: %1").arg(Log::ErrnoText(childError));
        r.notStarted = true;
    } else if (got < 0) {
        r.seen = QStringLiteral("lost: %1").arg(Log::ErrnoText(errno));
    } else if (WIFEXITED(status)) {
        r.ok = WEXITSTATUS(status) == 0;
        r.seen = QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    } else {
        r.seen = QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    }
    Finish(c, r);
}

void LinuxCommandRunner::Finish(Child* c, const Result& result) {
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [c](const auto& p) { return p.get() == c; });
    if (it == children_.end()) {
        return;
    }
    std::unique_ptr<Child> owned = std::move(*it);
    children_.erase(it);
    // This may run inside the notifier's or the timer's own signal: they go from the loop.
    if (owned->notifier) {
        owned->notifier->setEnabled(false);
        owned->notifier.release()->deleteLater();
    }
    owned->timer->stop();
    owned->timer.release()->deleteLater();
    QTimer::singleShot(0, this, [done = owned->done, result] { done(result); });
}
