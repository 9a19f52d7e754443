#pragma once

#include "base/Result.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace offthread {

// The text of the exception being handled: what() (an HgError's text), or a fixed text.
QString CurrentErrorText();

// The way from jobs' threads back to a context object. It stays open until the handle lets its
// jobs go or the context is destroyed; a delivery that finds it closed is dropped, whether it
// is still on the job's thread or already queued on the context's.
class Route : public std::enable_shared_from_this<Route> {
public:
    static std::shared_ptr<Route> To(QObject* context);
    ~Route();
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    // Any thread: queues deliver to the context's thread unless the route is closed by then.
    // An error escaping deliver is logged, never let into the event loop.
    void Post(std::function<void()> deliver);
    // Any thread: no delivery starts after this returns.
    void Close();

private:
    Route() = default;
    bool IsOpen();

    std::mutex m_;
    QObject* context_ = nullptr;
    QMetaObject::Connection watch_;
};

} // namespace offthread

// One job at a time off the calling thread, each on a thread of its own. The jobs this runs
// block on I/O for up to seconds (echoes and a name lookup, a D-Bus call, a sysfs walk) and
// come seldom: in a shared pool one would wait behind another (a hung lookup delaying the
// device scan), and starting a thread costs nothing beside them.
//
// With a context, each job's result goes to its delivery, called through a queued call on the
// context's thread; without one, it is kept for Wait. A job's exception becomes its error
// result (its text as the reason); it never leaves the job's thread. The handle's own calls come
// from one thread, usually the context's.
template <typename T> class OffThread {
    static_assert(!std::is_void_v<T>, "a job gives a value");

public:
    using Result = ::Result<T>;

    // What destroying the handle does with a job still running: wait for it (the job uses
    // something its owner is about to end, or must finish before the program does), or leave
    // it to end on its own (the owner must not wait for a host). Nothing is delivered after
    // the handle is gone.
    enum class AtEnd { Wait, Leave };
    // What Run does when no thread can be had: fail the job (its error is its result), or run
    // it here; the result comes the same way in both cases.
    enum class NoThread { Fail, RunHere };

    // Results kept for Wait.
    explicit OffThread(AtEnd atEnd) : atEnd_(atEnd) {}
    // Results delivered on context's thread; context usually owns the handle.
    OffThread(QObject* context, AtEnd atEnd)
        : atEnd_(atEnd), route_(offthread::Route::To(context)) {}
    ~OffThread() {
        if (route_) {
            route_->Close();
        }
        if (atEnd_ == AtEnd::Wait) {
            Join();
        } else if (thread_.joinable()) {
            thread_.detach();
        }
    }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // Starts job (T(), may throw); with a context, deliver (void(Result)) gets its result on
    // the context's thread. False, nothing started, while the previous job runs.
    template <typename Job, typename Deliver>
    bool Run(Job job, Deliver deliver, NoThread noThread = NoThread::Fail) {
        Q_ASSERT(route_);
        if (Running()) {
            return false;
        }
        Join();
        std::shared_ptr<offthread::Route> route = route_;
        Launch(
            std::move(job),
            [route, deliver = std::move(deliver)](State& state, Result result) mutable {
                // Done first: the delivery may start the next job at once.
                state.done.store(true, std::memory_order_release);
                auto payload = std::make_shared<std::pair<Deliver, Result>>(std::move(deliver),
                                                                            std::move(result));
                route->Post([payload] { payload->first(std::move(payload->second)); });
            },
            noThread);
        return true;
    }

    // Starts job and keeps its result for Wait. False, nothing started, while the previous job
    // runs.
    template <typename Job> bool Run(Job job, NoThread noThread = NoThread::Fail) {
        Q_ASSERT(!route_);
        if (Running()) {
            return false;
        }
        Join();
        Launch(
            std::move(job),
            [](State& state, Result result) {
                state.kept = std::move(result);
                state.done.store(true, std::memory_order_release);
            },
            noThread);
        return true;
    }

    // True from Run until the job's result is out (kept, or queued for its delivery).
    bool Running() const { return state_ && !state_->done.load(std::memory_order_acquire); }
    // True when no job runs: none was started, or the last one's result is out.
    bool Done() const { return !Running(); }

    // Blocks until the job's thread has ended and returns its kept result, once; an error when
    // nothing was started since, or when the result went to a delivery.
    Result Wait() {
        Join();
        std::shared_ptr<State> state = std::move(state_);
        if (!state) {
            return Fail(QStringLiteral("no job was started"));
        }
        if (!state->kept) {
            return Fail(QStringLiteral("the result went to its context"));
        }
        return std::move(*state->kept);
    }

private:
    struct State {
        std::atomic<bool> done{false};
        // Written on the job's thread before done, read after its join.
        std::optional<Result> kept;
    };

    template <typename Job> static Result Capture(Job& job) {
        try {
            return Result(job());
        } catch (...) {
            return Fail(offthread::CurrentErrorText());
        }
    }

    template <typename Job, typename Out> void Launch(Job job, Out out, NoThread noThread) {
        auto state = std::make_shared<State>();
        state_ = state;
        // Shared, so that a thread that fails to start takes nothing of the job with it.
        auto task = std::make_shared<std::pair<Job, Out>>(std::move(job), std::move(out));
        const auto run = [state, task] {
            try {
                task->second(*state, Capture(task->first));
            } catch (...) {
                // Only an allocation can fail here; the handle must not stay busy for ever.
                state->done.store(true, std::memory_order_release);
            }
        };
        try {
            thread_ = std::thread(run);
            return;
        } catch (const std::system_error&) {
            if (noThread == NoThread::Fail) {
                task->second(*state, Fail(QStringLiteral("no thread for the job: ") +
                                          offthread::CurrentErrorText()));
                return;
            }
        }
        run();
    }

    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    AtEnd atEnd_;
    std::shared_ptr<offthread::Route> route_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
