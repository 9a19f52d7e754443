#pragma once

#include "base/Result.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Writes of one file, one at a time on a thread of the writer's own, so that a file system that
// takes seconds per fsync (or stops answering) never holds up the caller's loop. Each job
// writes the whole of what it stands for, so a job still waiting is replaced by a newer one:
// the next write waits for the one in progress, and only the newest waits. A write in
// progress longer than kSlow is logged once, and again when it ends.
class SerialWriter {
public:
    // What a job does: done, or why it could not write.
    using Job = std::function<Outcome()>;
    static constexpr std::chrono::seconds kSlow{2};

    // what: for the log ("metrics file /run/x.prom").
    explicit SerialWriter(QString what);
    // Waits for the job in progress and the one waiting for at most stopWait; one still hanging
    // is left to end on its own (it keeps only what it was given).
    ~SerialWriter();
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    void Post(Job job);
    // The last job's outcome: nothing while none has ended or the last one wrote; its why when
    // it failed.
    std::optional<QString> LastError() const;
    // Blocks until every job posted so far has ended, for at most cap; false when one still runs.
    bool Flush(std::chrono::milliseconds cap);
    // For the caller's loop: when the write in progress has run past kSlow and nobody said so
    // yet, logs it. Cheap; called before each Post.
    void LookForSlow();

    std::chrono::milliseconds stopWait{5000};

private:
    struct Shared;
    std::shared_ptr<Shared> s_;
};
