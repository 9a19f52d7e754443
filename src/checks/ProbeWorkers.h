#pragma once

#include "checks/ProbeOutcome.h"

#include <QObject>
#include <functional>
#include <memory>

namespace probeworkers {
struct Pool;
}

// The checks' blocking reads, each on a worker thread of its own while it runs: a read that
// hangs (stat on a file system that stopped answering) holds only its thread, never the loop
// and never another check's read. Threads are kept a while for the next reads and end when
// idle. The answer comes back on the context's thread; none comes after the workers are gone,
// and a read still hanging then is left to end on its own.
class ProbeWorkers {
public:
    using Read = std::function<ProbeOutcome()>;
    using Done = std::function<void(ProbeOutcome)>;

    explicit ProbeWorkers(QObject* context);
    ~ProbeWorkers();
    ProbeWorkers(const ProbeWorkers&) = delete;
    ProbeWorkers& operator=(const ProbeWorkers&) = delete;

    // Any read that throws answers as a failure with the error's text.
    void Run(Read read, Done done);

private:
    std::shared_ptr<probeworkers::Pool> pool_;
};
