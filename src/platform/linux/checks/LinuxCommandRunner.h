#pragma once

#include "checks/ports/CommandRunner.h"

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>

namespace commandrunner {
struct Reaper;
}

// Runs the checks' programs, all of it off the loop: one thread of the runner's own looks up
// the user, forks a shepherd per run (see CheckShepherd.h: the user's groups, gid and uid, a
// session of its own, the ordinary scheduler and limits, the program's end, time-out and every
// process it started killed), reads the program's output and the shepherd's report, and reaps
// it. The answer comes back on the loop. When the runner goes, every run still open is ended
// with all it started; the runner waits a few seconds at most for that.
class LinuxCommandRunner final : public QObject, public CommandRunner {
public:
    // A shepherd that has not reported this long past its time-out (a process stuck in the
    // kernel, on a file system gone) is given up on: the run answers as failed.
    static constexpr std::chrono::seconds kGrace{3};
    static constexpr std::chrono::seconds kStopWait{3};

    LinuxCommandRunner();
    ~LinuxCommandRunner() override;

    void Run(const QStringList& argv, const QString& user, std::chrono::seconds timeout,
             Done done) override;

private:
    void Deliver(uint64_t id, const Result& result);

    std::shared_ptr<commandrunner::Reaper> reaper_;
    std::map<uint64_t, Done> open_;
    uint64_t next_ = 0;
};
