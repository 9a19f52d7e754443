/*
 * Hands jobs from the caller to one detached thread through a single slot guarded by a mutex. Post
 * fills the slot and raises a counter; Work empties it, runs the job unlocked and then records how
 * far the counter has been served, which is what Flush waits on. Destruction flushes first and
 * only then tells the thread to stop.
 */
#include "core/SerialWriter.h"

#include "core/Log.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcWrite, "hangguard.write", QtInfoMsg)

using Steady = std::chrono::steady_clock;

qint64 Seconds(Steady::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}
} // namespace

// Owned jointly by the writer and its thread. The mutex guards every field but the name, which is
// set before the thread starts and only read afterwards.
struct SerialWriter::Shared {
    QString what;
    mutable std::mutex m;
    std::condition_variable cv;
    std::optional<Job> waiting;
    bool busy = false;
    bool stopping = false;
    bool slowTold = false;
    Steady::time_point startedAt;
    std::optional<QString> lastError;
    uint64_t posted = 0;
    uint64_t ended = 0;

    void Work() {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [this] { return stopping || waiting.has_value(); });
            // An empty slot here means stopping; a job still waiting at the stop is run first.
            if (!waiting) {
                return;
            }
            Job job = std::move(*waiting);
            waiting.reset();
            // Replaced jobs count as served: if posts 2 and 3 arrive while 1 runs, the next job
            // taken is 3 and ended goes from 1 to 3, which also releases a Flush wanting 2.
            const uint64_t upTo = posted;
            busy = true;
            slowTold = false;
            startedAt = Steady::now();
            lock.unlock();
            // Stays the outcome if the job throws; an exception leaving the thread would terminate
            // the process.
            Outcome written = Fail(QStringLiteral("an error escaped the write"));
            try {
                written = job();
            } catch (...) {
            }
            const auto took = Steady::now() - startedAt;
            lock.lock();
            busy = false;
            ended = upTo;
            lastError = written ? std::nullopt : std::optional<QString>(written.Why());
            if (took >= kSlow) {
                qCWarning(lcWrite).noquote()
                    << QStringLiteral("the write of the %1 took %2 s").arg(what).arg(Seconds(took));
            }
            cv.notify_all();
        }
    }
};

SerialWriter::SerialWriter(QString what) : s_(std::make_shared<Shared>()) {
    s_->what = std::move(what);
    // The thread's own shared pointer keeps the state alive after the writer is gone, and
    // detaching avoids a join that a hung write would block.
    std::thread([s = s_] { s->Work(); }).detach();
}

SerialWriter::~SerialWriter() {
    if (!Flush(stopWait)) {
        qCWarning(lcWrite).noquote()
            << QStringLiteral("the write of the %1 still hangs; it is left to end on its own")
                   .arg(s_->what);
    }
    {
        std::lock_guard lock(s_->m);
        s_->stopping = true;
    }
    s_->cv.notify_all();
}

void SerialWriter::Post(Job job) {
    // Runs before the lock below because it takes the same non-recursive mutex.
    LookForSlow();
    {
        std::lock_guard lock(s_->m);
        s_->waiting = std::move(job);
        ++s_->posted;
    }
    s_->cv.notify_all();
}

std::optional<QString> SerialWriter::LastError() const {
    std::lock_guard lock(s_->m);
    return s_->lastError;
}

bool SerialWriter::Flush(std::chrono::milliseconds cap) {
    std::unique_lock lock(s_->m);
    const uint64_t want = s_->posted;
    return s_->cv.wait_for(lock, cap, [this, want] { return s_->ended >= want; });
}

void SerialWriter::LookForSlow() {
    std::lock_guard lock(s_->m);
    if (!s_->busy || s_->slowTold) {
        return;
    }
    const auto took = Steady::now() - s_->startedAt;
    if (took >= kSlow) {
        s_->slowTold = true;
        qCWarning(lcWrite).noquote()
            << QStringLiteral("the write of the %1 hangs for %2 s so far; the next one waits "
                              "for it, the heartbeat does not")
                   .arg(s_->what)
                   .arg(Seconds(took));
    }
}
