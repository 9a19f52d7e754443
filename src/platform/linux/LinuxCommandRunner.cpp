/*
 * Runs programs as a given user, with a time limit and capped output, and reports each result
 * through a callback. Run files the callback under an id, queues a request and writes to an
 * eventfd; one thread, in Loop, takes the queue, forks a shepherd process for each request and
 * polls the output and status pipes. Results travel back through the route to Deliver, which finds
 * the callback by its id. The mutex covers just the queue and the stop flag, as the list of runs
 * belongs to the thread alone. Closing a run's control pipe is how the thread tells its shepherd
 * to end it.
 */
#include "platform/linux/LinuxCommandRunner.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/OffThread.h"
#include "platform/linux/CheckShepherd.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace commandrunner {
namespace {

using Clock = std::chrono::steady_clock;

struct Request {
    uint64_t id = 0;
    QStringList argv;
    QString user;
    std::chrono::seconds timeout{0};
};

// A run's launch with the storage its pointers point into.
struct Prepared {
    std::vector<QByteArray> words;
    std::vector<QByteArray> envWords;
    shepherd::Launch launch;
};

// Done before the fork: the process has several threads, so a forked child can't count on locks or
// the heap, which the user lookup and these allocations need.
Outcome Prepare(const Request& r, Prepared* p) {
    if (r.argv.isEmpty()) {
        return Fail(QStringLiteral("no program"));
    }
    const QByteArray name = r.user.toLocal8Bit();
    // Holds the strings pw points to (pw_dir, pw_name), so it must live until they are copied into
    // envWords below.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return Fail(QStringLiteral("no user %1").arg(r.user));
    }
    shepherd::Launch& l = p->launch;
    l.uid = pw.pw_uid;
    l.gid = pw.pw_gid;
    // getgrouplist takes the room in count and leaves the number of groups there. A user in 70
    // groups fails the first call with count 70, and the second fills a list of that size; a user
    // in 3 has the list cut from 64 to 3.
    int count = 64;
    l.groups.resize(size_t(count));
    if (::getgrouplist(name.constData(), pw.pw_gid, l.groups.data(), &count) < 0) {
        l.groups.resize(size_t(count));
        ::getgrouplist(name.constData(), pw.pw_gid, l.groups.data(), &count);
    }
    l.groups.resize(size_t(std::max(count, 0)));
    for (const QString& a : r.argv) {
        p->words.push_back(QFile::encodeName(a));
    }
    // By reference, since the pointers must lead into the stored arrays: a copy's buffer could be
    // gone before the exec. Don't change words after this.
    for (QByteArray& w : p->words) {
        l.argv.push_back(w.data());
    }
    // exec finds the end of argv, and of envp below, by this null.
    l.argv.push_back(nullptr);
    p->envWords = {QByteArrayLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"),
                   QByteArray("HOME=") + pw.pw_dir, QByteArray("USER=") + pw.pw_name,
                   QByteArray("LOGNAME=") + pw.pw_name, QByteArrayLiteral("LANG=C.UTF-8")};
    for (QByteArray& w : p->envWords) {
        l.envp.push_back(w.data());
    }
    l.envp.push_back(nullptr);
    l.timeoutMs = std::chrono::milliseconds(r.timeout).count();
    return {};
}

} // namespace

// The runner's thread and what it owns: the shepherds, their pipes, the requests to come.
struct Reaper {
    struct Run {
        uint64_t id = 0;
        pid_t pid = -1;
        std::chrono::seconds timeout{0};
        UniqueFd status;
        UniqueFd output;
        // The write end, held for as long as the run may go on; closing it asks the shepherd to
        // end everything.
        UniqueFd control;
        // The time-out plus kGrace: the shepherd should report the time-out itself, and this limit
        // is for when it doesn't.
        Clock::time_point giveUpAt;
        QByteArray out;
        bool cut = false;
        // The errno of a failed start as the shepherd sent it, 0 if none came.
        int notStarted = 0;
        // Separate from ended: a run given up on is answered at once, but stays in runs until its
        // shepherd has been reaped.
        bool answered = false;
        bool ended = false;
    };

    // Guards requests and stopping, the two fields the owner's thread writes while Loop runs.
    std::mutex m;
    std::deque<Request> requests;
    bool stopping = false;
    UniqueFd wake;
    std::shared_ptr<offthread::Route> route;
    std::vector<std::unique_ptr<Run>> runs;
    std::thread thread;

    void Answer(Run& run, const CommandRunner::Result& r) {
        if (run.answered) {
            return;
        }
        run.answered = true;
        deliver(run.id, r);
    }
    std::function<void(uint64_t, const CommandRunner::Result&)> deliver;

    // A request that fails on the way to a running shepherd is answered here and never joins runs,
    // so Loop has nothing to poll or reap for it.
    void Start(const Request& r) {
        Prepared p;
        auto run = std::make_unique<Run>();
        run->id = r.id;
        run->timeout = r.timeout;
        if (const Outcome prepared = Prepare(r, &p); !prepared) {
            CommandRunner::Result res;
            res.seen = prepared.Why();
            res.startError = true;
            Answer(*run, res);
            return;
        }
        int outPipe[2] = {-1, -1};
        int statusPipe[2] = {-1, -1};
        int controlPipe[2] = {-1, -1};
        UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        // Each step is tried only if the one before worked, so made3 stands for all of them.
        // Whatever was opened before a failure is closed by its UniqueFd.
        const bool made = null.valid() && ::pipe2(outPipe, O_CLOEXEC) == 0;
        UniqueFd outR(made ? outPipe[0] : -1), outW(made ? outPipe[1] : -1);
        const bool made2 = made && ::pipe2(statusPipe, O_CLOEXEC) == 0;
        UniqueFd statR(made2 ? statusPipe[0] : -1), statW(made2 ? statusPipe[1] : -1);
        const bool made3 = made2 && ::pipe2(controlPipe, O_CLOEXEC) == 0;
        UniqueFd ctlR(made3 ? controlPipe[0] : -1), ctlW(made3 ? controlPipe[1] : -1);
        if (!made3) {
            CommandRunner::Result res;
            res.seen = QStringLiteral("not started: %1").arg(ErrnoText(errno));
            Answer(*run, res);
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // This call must not return in the child: what follows is the parent's bookkeeping,
            // and pid 0 would pass the check for a failed fork.
            shepherd::Run(p.launch, null.get(), outW.get(), statW.get(), ctlR.get());
        }
        if (pid < 0) {
            CommandRunner::Result res;
            res.seen = QStringLiteral("not started: %1").arg(ErrnoText(errno));
            Answer(*run, res);
            return;
        }
        ::fcntl(outR.get(), F_SETFL, O_NONBLOCK);
        ::fcntl(statR.get(), F_SETFL, O_NONBLOCK);
        // The parent keeps one end of each pipe. outW, statW and ctlR close as Start returns; a
        // write end left open here would keep the end of file from ever showing on output and
        // status.
        run->pid = pid;
        run->status = std::move(statR);
        run->output = std::move(outR);
        run->control = std::move(ctlW);
        run->giveUpAt = Clock::now() + r.timeout + LinuxCommandRunner::kGrace;
        runs.push_back(std::move(run));
    }

    void ReadOutput(Run& run) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(run.output.get(), buf, sizeof buf);
            if (n > 0) {
                // Reading goes on past the cap, so that a talkative program doesn't block on a
                // full pipe. With room for 100 bytes, a read of 4096 keeps 100 and sets cut; later
                // reads add nothing.
                const qsizetype room = CommandRunner::kOutputCap - run.out.size();
                if (n > room) {
                    run.cut = true;
                }
                run.out.append(buf, std::min<qsizetype>(n, std::max<qsizetype>(room, 0)));
                continue;
            }
            // At the end of file the descriptor has to go, or poll would report it on every turn.
            // EAGAIN keeps it: the pipe is just empty for now.
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                run.output.reset();
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
    }

    void ReadStatus(Run& run) {
        for (;;) {
            shepherd::Message msg;
            const ssize_t n = ::read(run.status.get(), &msg, sizeof msg);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                return;
            }
            // End of file, a read error or a short message: no usable word is to be had from this
            // pipe.
            if (n != ssize_t(sizeof msg)) {
                // The shepherd is gone without its last word.
                Finish(run, nullptr);
                return;
            }
            // Not the last word: the errno is kept, and the loop reads on until the final message
            // or the end of file.
            if (msg.kind == shepherd::Message::kNotStarted) {
                run.notStarted = msg.value;
                continue;
            }
            Finish(run, &msg);
            return;
        }
    }

    // Closes the run's pipes, reaps the shepherd and makes the result. A null last means that the
    // status pipe ended without a final message.
    void Finish(Run& run, const shepherd::Message* last) {
        run.status.reset();
        run.control.reset();
        if (run.output.valid()) {
            // Everything that wrote to it is gone by now: what is left is all there is.
            ReadOutput(run);
            run.output.reset();
        }
        // st is the shepherd's own status and goes unused; the program's came in last->value.
        // Without this wait the shepherd would stay a zombie.
        int st = 0;
        pid_t got = 0;
        do {
            got = ::waitpid(run.pid, &st, 0);
        } while (got < 0 && errno == EINTR);
        // Just marked here, as Loop may still hold pointers to this run from the current poll; it
        // erases the run on its next turn.
        run.ended = true;
        CommandRunner::Result r;
        r.output = run.out;
        r.outputCut = run.cut;
        // Tested first, because a failed start is the real reason whatever message, or none, came
        // after it.
        if (run.notStarted != 0) {
            r.startError = true;
            r.seen = QStringLiteral("not started: %1").arg(ErrnoText(run.notStarted));
        } else if (last == nullptr) {
            r.seen = QStringLiteral("lost: the run's shepherd ended without a word");
        } else if (last->kind == shepherd::Message::kTimedOut) {
            r.seen = QStringLiteral("timed out after %1 s, ended with everything it started")
                         .arg(run.timeout.count());
        } else if (last->kind == shepherd::Message::kEnded) {
            r.seen = QStringLiteral("ended with everything it started: the service stops");
        } else if (WIFEXITED(last->value)) {
            r.ok = WEXITSTATUS(last->value) == 0;
            r.seen = QStringLiteral("exit status %1").arg(WEXITSTATUS(last->value));
        } else if (WIFSIGNALED(last->value)) {
            r.seen = QStringLiteral("killed by signal %1").arg(WTERMSIG(last->value));
        } else {
            r.seen = QStringLiteral("ended, wait status %1").arg(last->value);
        }
        // Does nothing if the run was already given up on; its caller has had the time-out result.
        Answer(run, r);
    }

    void Loop() {
        std::optional<Clock::time_point> stopBy;
        for (;;) {
            // The wake is taken before the requests: one that comes after the swap has its own
            // wake still to come, so poll sees it.
            uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake.get(), &ignored, sizeof ignored);
            std::deque<Request> take;
            bool stop = false;
            {
                std::lock_guard lock(m);
                take.swap(requests);
                stop = stopping;
            }
            // Done once, on the first turn that sees the stop, so later turns don't push the
            // deadline back.
            if (stop && !stopBy) {
                // Every shepherd ends its run with all it started once its control pipe
                // closes.
                stopBy = Clock::now() + LinuxCommandRunner::kStopWait;
                for (auto& run : runs) {
                    run->control.reset();
                }
            }
            for (const Request& r : take) {
                // Requests taken together with the stop, or after it, are dropped without an
                // answer.
                if (!stop) {
                    Start(r);
                }
            }
            const auto now = Clock::now();
            for (auto& run : runs) {
                if (!run->answered && now >= run->giveUpAt) {
                    CommandRunner::Result r;
                    r.seen = QStringLiteral("timed out after %1 s; not all it started could be "
                                            "ended yet")
                                 .arg(run->timeout.count());
                    r.output = run->out;
                    r.outputCut = run->cut;
                    Answer(*run, r);
                    // Asks the shepherd to end the run. Its status pipe is still polled, so Finish
                    // can reap it later.
                    run->control.reset();
                }
            }
            // Safe for the pointers in who, which is built anew below on each turn.
            runs.erase(std::remove_if(runs.begin(), runs.end(),
                                      [](const auto& run) { return run->ended; }),
                       runs.end());
            if (stop && (runs.empty() || Clock::now() >= *stopBy)) {
                // What could not be ended in time is left; the kernel reaps it with us.
                return;
            }
            std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
            // Runs parallel to fds: who[i] names the run behind fds[i], true for its output and
            // false for its status. Slot 0 is the wake, which has no run.
            std::vector<std::pair<Run*, bool>> who{{nullptr, false}};
            Clock::time_point next = Clock::time_point::max();
            for (auto& run : runs) {
                if (run->output.valid()) {
                    fds.push_back({run->output.get(), POLLIN, 0});
                    who.emplace_back(run.get(), true);
                }
                if (run->status.valid()) {
                    fds.push_back({run->status.get(), POLLIN, 0});
                    who.emplace_back(run.get(), false);
                }
                if (!run->answered) {
                    next = std::min(next, run->giveUpAt);
                }
            }
            if (stopBy) {
                next = std::min(next, *stopBy);
            }
            int wait = -1;
            if (next != Clock::time_point::max()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
                // The cast drops fractions, so one is added to keep poll from waking early and
                // spinning: 2500.7 ms left waits 2501, and a deadline 5 ms past waits 0. After the
                // 60000 cap the loop simply reckons again.
                wait = int(std::clamp<int64_t>(left.count() + 1, 0, 60000));
            }
            if (::poll(fds.data(), fds.size(), wait) < 0) {
                continue;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                // A Finish earlier in this pass may have closed descriptors that poll reported,
                // hence this test and the valid() checks below.
                if (fds[i].revents == 0 || who[i].first->ended) {
                    continue;
                }
                Run& run = *who[i].first;
                if (who[i].second) {
                    if (run.output.valid()) {
                        ReadOutput(run);
                    }
                } else if (run.status.valid()) {
                    ReadStatus(run);
                }
            }
        }
    }
};

} // namespace commandrunner

LinuxCommandRunner::LinuxCommandRunner() : reaper_(std::make_shared<commandrunner::Reaper>()) {
    // Nonblocking, because Loop reads it on every turn, written or not. Several writes add up in
    // its counter, and one read clears them all.
    reaper_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    reaper_->route = offthread::Route::To(this);
    // Called on the reaper's thread. Deliver uses open_ without a lock, so the call is posted
    // through the route instead of made directly.
    reaper_->deliver = [route = reaper_->route, this](uint64_t id, const Result& r) {
        route->Post([this, id, r] { Deliver(id, r); });
    };
    // Started last: Loop uses wake and deliver without the lock, so both must be set by now.
    reaper_->thread = std::thread([reaper = reaper_] { reaper->Loop(); });
}

LinuxCommandRunner::~LinuxCommandRunner() {
    // Closed before the stop, as the posted calls capture this. The join then waits for Loop,
    // which gives its runs up to kStopWait to end.
    reaper_->route->Close();
    {
        std::lock_guard lock(reaper_->m);
        reaper_->stopping = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(reaper_->wake.get(), &one, sizeof one);
    if (reaper_->thread.joinable()) {
        reaper_->thread.join();
    }
}

void LinuxCommandRunner::Run(const QStringList& argv, const QString& user,
                             std::chrono::seconds timeout, Done done) {
    const uint64_t id = ++next_;
    // Filed before the request is queued, so that an answer can't come for an id that open_
    // doesn't hold.
    open_.emplace(id, std::move(done));
    {
        std::lock_guard lock(reaper_->m);
        reaper_->requests.push_back({id, argv, user, timeout});
    }
    // Written after the push: a wake that came first could be used up on an empty queue, leaving
    // the request to wait for some other event.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(reaper_->wake.get(), &one, sizeof one);
}

void LinuxCommandRunner::Deliver(uint64_t id, const Result& result) {
    const auto it = open_.find(id);
    if (it == open_.end()) {
        return;
    }
    // Moved out and erased before the call, since done may call Run again and change open_, which
    // could invalidate the iterator.
    Done done = std::move(it->second);
    open_.erase(it);
    done(result);
}
