#include "core/checks/ProbeWorkers.h"

#include "base/OffThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace probeworkers {

// An idle worker waits this long for the next read before it ends.
constexpr std::chrono::seconds kIdle{30};

struct Job {
    ProbeWorkers::Read read;
    ProbeWorkers::Done done;
};

struct Pool : std::enable_shared_from_this<Pool> {
    std::mutex m;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int idle = 0;
    bool closing = false;
    std::shared_ptr<offthread::Route> route;

    void Work() {
        std::unique_lock lock(m);
        for (;;) {
            ++idle;
            const bool got =
                wake.wait_for(lock, kIdle, [this] { return closing || !jobs.empty(); });
            --idle;
            if (!got || jobs.empty()) {
                return;
            }
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            ProbeOutcome out;
            try {
                out = job.read();
            } catch (...) {
                out = {false, offthread::CurrentErrorText()};
            }
            route->Post([done = std::move(job.done), out = std::move(out)] { done(out); });
            lock.lock();
        }
    }
};

} // namespace probeworkers

ProbeWorkers::ProbeWorkers(QObject* context) : pool_(std::make_shared<probeworkers::Pool>()) {
    pool_->route = offthread::Route::To(context);
}

ProbeWorkers::~ProbeWorkers() {
    pool_->route->Close();
    {
        std::lock_guard lock(pool_->m);
        pool_->closing = true;
        pool_->jobs.clear();
    }
    pool_->wake.notify_all();
}

void ProbeWorkers::Run(Read read, Done done) {
    bool spawn = false;
    {
        std::lock_guard lock(pool_->m);
        pool_->jobs.push_back({std::move(read), std::move(done)});
        // One idle worker per waiting read, else a new one: a hung read never delays the next.
        spawn = pool_->idle < int(pool_->jobs.size());
    }
    if (spawn) {
        try {
            std::thread([pool = pool_] { pool->Work(); }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: an idle one, or the next to come free, takes it.
        }
    }
    pool_->wake.notify_one();
}
