#include "core/HgError.h"
#include "base/OffThread.h"
#include "support/InChild.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using IntJob = OffThread<int>;

constexpr int kCapMs = 10000;

// Flags when the last copy of a job is gone: the job's thread has handed its result over and
// let go of everything it held.
struct Sentinel {
    explicit Sentinel(std::shared_ptr<std::atomic<bool>> flag) : gone(std::move(flag)) {}
    ~Sentinel() { *gone = true; }
    std::shared_ptr<std::atomic<bool>> gone;
};

// A job that waits for Open() and then gives value.
struct HeldJob {
    std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);

    std::function<int()> Job(int value) {
        auto sentinel = std::make_shared<Sentinel>(gone);
        return [gate = gate, started = started, ended = ended, sentinel, value] {
            *started = true;
            gate->wait();
            *ended = true;
            return value;
        };
    }
    void Open() {
        if (!opened.exchange(true)) {
            gate->count_down();
        }
    }
    std::atomic<bool> opened{false};
};

// Waits for done without running this thread's event loop, so that what is queued stays queued.
template <typename Done> bool WaitQueued(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCapMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Runs the queued calls of this thread's objects, as the event loop would.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(OffThread, DeliversOnTheContextsThreadFromAThreadOfItsOwn) {
    QThread contextThread;
    contextThread.start();
    auto* context = new QObject;
    context->moveToThread(&contextThread);

    std::atomic<bool> delivered{false};
    std::atomic<QThread*> deliveredOn{nullptr};
    std::thread::id jobId;
    std::thread::id deliveryId;
    int value = 0;
    {
        IntJob job(context, IntJob::AtEnd::Wait);
        ASSERT_TRUE(job.Run(
            [&jobId] {
                jobId = std::this_thread::get_id();
                return 7;
            },
            [&](IntJob::Result r) {
                deliveryId = std::this_thread::get_id();
                value = r.Optional().value_or(-1);
                deliveredOn = QThread::currentThread();
                delivered = true;
            }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.load(); }, kCapMs));
    }
    EXPECT_EQ(deliveredOn.load(), &contextThread);
    EXPECT_EQ(value, 7);
    EXPECT_NE(jobId, std::this_thread::get_id()) << "the job ran on the caller's thread";
    EXPECT_NE(jobId, deliveryId) << "the job ran on the context's thread";

    context->deleteLater();
    contextThread.quit();
    ASSERT_TRUE(contextThread.wait(kCapMs));
}

struct GoneCase {
    const char* name;
    bool contextGoes;       // else the handle goes, the context stays
    bool resultQueuedFirst; // the job has ended and its result waits in the queue
};

class Gone : public ::testing::TestWithParam<GoneCase> {};

// The context or the handle goes first: the delivery never runs, and under ASan nothing
// touches the context after its end.
TEST_P(Gone, NothingIsDelivered) {
    const GoneCase& c = GetParam();
    auto* context = new QObject;
    auto delivered = std::make_shared<int>(0);
    HeldJob held;
    auto job = std::make_unique<IntJob>(context, IntJob::AtEnd::Leave);
    ASSERT_TRUE(job->Run(held.Job(1), [context, delivered](IntJob::Result) {
        ++*delivered;
        context->setObjectName(QStringLiteral("touched"));
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started->load(); }, kCapMs));
    if (c.resultQueuedFirst) {
        held.Open();
        ASSERT_TRUE(WaitQueued([&] { return held.gone->load(); }));
    }
    if (c.contextGoes) {
        delete context;
        context = nullptr;
    } else {
        job.reset();
    }
    held.Open();
    ASSERT_TRUE(WaitQueued([&] { return held.gone->load(); }));
    Flush();
    EXPECT_EQ(*delivered, 0);
    job.reset();
    delete context;
}

INSTANTIATE_TEST_SUITE_P(OffThread, Gone,
                         ::testing::Values(GoneCase{"ContextWhileTheJobRuns", true, false},
                                           GoneCase{"ContextWhileItsResultIsQueued", true, true},
                                           GoneCase{"HandleWhileTheJobRuns", false, false},
                                           GoneCase{"HandleWhileItsResultIsQueued", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An owner in the way PingCheck is one: the handle is its member and leaves the job. The
// owner's end neither waits for the job nor gets a delivery.
class Owner : public QObject {
public:
    explicit Owner(std::shared_ptr<int> delivered) : delivered_(std::move(delivered)) {}
    bool Start(std::function<int()> fn) {
        return job_.Run(std::move(fn), [this](IntJob::Result r) {
            ++*delivered_;
            last_ = r.Optional().value_or(-1);
        });
    }

private:
    std::shared_ptr<int> delivered_;
    int last_ = 0;
    IntJob job_{this, IntJob::AtEnd::Leave};
};

TEST(OffThread, AnOwnerThatLeavesItsJobEndsAtOnceAndGetsNothing) {
    auto delivered = std::make_shared<int>(0);
    HeldJob held;
    auto owner = std::make_unique<Owner>(delivered);
    ASSERT_TRUE(owner->Start(held.Job(5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started->load(); }, kCapMs));
    owner.reset();
    EXPECT_FALSE(held.ended->load()) << "the owner's end waited for the job";
    held.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.gone->load(); }, kCapMs));
    Flush();
    EXPECT_EQ(*delivered, 0);
}

TEST(OffThread, AHandleThatWaitsEndsAfterItsJob) {
    QObject context;
    HeldJob held;
    auto job = std::make_unique<IntJob>(&context, IntJob::AtEnd::Wait);
    int delivered = 0;
    ASSERT_TRUE(job->Run(held.Job(3), [&](IntJob::Result) { ++delivered; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started->load(); }, kCapMs));
    std::atomic<bool> ending{false};
    std::thread opener([&] {
        while (!ending) {
            std::this_thread::yield();
        }
        held.Open();
    });
    ending = true;
    job.reset();
    EXPECT_TRUE(held.ended->load()) << "the handle's end did not wait for the job";
    opener.join();
    Flush();
    EXPECT_EQ(delivered, 0) << "delivered after the handle was gone";
}

struct ThrowCase {
    const char* name;
    std::function<int()> job;
    const char* error;
};

class Thrown : public ::testing::TestWithParam<ThrowCase> {};

// Whatever the job throws stays on its thread and comes back as the error of its result, to a
// delivery and to Wait alike.
TEST_P(Thrown, BecomesTheErrorOfTheResult) {
    const ThrowCase& c = GetParam();
    QObject context;
    IntJob delivering(&context, IntJob::AtEnd::Wait);
    std::optional<IntJob::Result> delivered;
    ASSERT_TRUE(delivering.Run(c.job, [&](IntJob::Result r) { delivered = std::move(r); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, kCapMs));
    EXPECT_FALSE(delivered->Ok());
    EXPECT_EQ(delivered->Why(), QString::fromUtf8(c.error));

    IntJob keeping(IntJob::AtEnd::Wait);
    ASSERT_TRUE(keeping.Run(c.job));
    const IntJob::Result kept = keeping.Wait();
    EXPECT_FALSE(kept.Ok());
    EXPECT_EQ(kept.Why(), QString::fromUtf8(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    OffThread, Thrown,
    ::testing::Values(
        ThrowCase{"StdException", []() -> int { throw std::runtime_error("socket refused"); },
                  "socket refused"},
        ThrowCase{"HgError", []() -> int { throw HgError(QStringLiteral("нет доступа")); },
                  "нет доступа"},
        ThrowCase{"NotAnException", []() -> int { throw 42; }, "an error of unknown kind"}),
    [](const auto& info) { return std::string(info.param.name); });

// An error escaping the delivery is logged on the context's thread and the event loop goes on.
TEST(OffThread, AnErrorOfTheDeliveryIsLoggedNotThrownIntoTheEventLoop) {
    LogCapture log;
    QObject context;
    IntJob job(&context, IntJob::AtEnd::Wait);
    bool threw = false;
    ASSERT_TRUE(job.Run([] { return 1; },
                        [&](IntJob::Result) {
                            threw = true;
                            throw std::runtime_error("handler broke");
                        }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return threw; }, kCapMs));
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.work"), {QStringLiteral("handler broke")}), 1)
        << log.Dump().toStdString();

    int next = 0;
    ASSERT_TRUE(
        job.Run([] { return 2; }, [&](IntJob::Result r) { next = r.Optional().value_or(-1); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return next == 2; }, kCapMs));
}

// One job at a time; the delivery may start the next one at once, as a check's handler does.
TEST(OffThread, OneJobAtATimeAndTheDeliveryMayStartTheNext) {
    QObject context;
    HeldJob held;
    IntJob job(&context, IntJob::AtEnd::Wait);
    std::vector<int> results;
    std::function<void(IntJob::Result)> deliver = [&](IntJob::Result r) {
        results.push_back(r.Optional().value_or(-1));
        if (results.size() < 3) {
            EXPECT_TRUE(job.Run([n = int(results.size())] { return 10 + n; }, deliver))
                << "refused from the delivery";
        }
    };
    ASSERT_TRUE(job.Run(held.Job(10), deliver));
    EXPECT_TRUE(job.Running());
    EXPECT_FALSE(job.Run([] { return 99; }, deliver)) << "a second job while one runs";
    held.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, kCapMs));
    EXPECT_EQ(results, (std::vector<int>{10, 11, 12}));
    (void)job.Wait();
    EXPECT_TRUE(job.Done());
}

// Without a context the result is kept: Done tells when it is in, Wait gives it once.
TEST(OffThread, AKeptResultComesOnceFromWait) {
    HeldJob held;
    IntJob job(IntJob::AtEnd::Wait);
    EXPECT_TRUE(job.Done()) << "nothing started";
    EXPECT_FALSE(job.Wait().Ok()) << "nothing started";
    ASSERT_TRUE(job.Run(held.Job(4)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started->load(); }, kCapMs));
    EXPECT_FALSE(job.Done());
    EXPECT_FALSE(job.Run([] { return 5; })) << "a second job while one runs";
    held.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.Done(); }, kCapMs));
    const IntJob::Result first = job.Wait();
    ASSERT_TRUE(first.Ok()) << first.Why().toStdString();
    EXPECT_EQ(*first, 4);
    EXPECT_FALSE(job.Wait().Ok()) << "a result given twice";
}

// No thread to be had (a user at its process limit): the job fails with the reason, or runs on
// the caller's thread, as its owner chose. In a child, which stays at the limit.
TEST(OffThread, WithoutAThreadTheJobFailsOrRunsHere) {
    const int code = InChild([] {
        if (::getuid() == 0 && ::setuid(65534) != 0) {
            return 77;
        }
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
            return 77;
        }
        const std::thread::id here = std::this_thread::get_id();
        std::thread::id ranOn;
        IntJob job(IntJob::AtEnd::Wait);
        if (!job.Run([] { return 1; }, IntJob::NoThread::Fail)) {
            return 1;
        }
        const IntJob::Result failed = job.Wait();
        if (failed.Ok() || !failed.Why().startsWith(QStringLiteral("no thread for the job"))) {
            return 2;
        }
        if (!job.Run(
                [&ranOn] {
                    ranOn = std::this_thread::get_id();
                    return 2;
                },
                IntJob::NoThread::RunHere)) {
            return 3;
        }
        const IntJob::Result ran = job.Wait();
        if (!ran.Ok() || *ran != 2 || ranOn != here) {
            return 4;
        }
        return 0;
    });
    if (code == 77) {
        GTEST_SKIP() << "can't put this process at a thread limit";
    }
    EXPECT_EQ(code, 0) << "1: refused, 2: no failure, 3: refused here, 4: did not run here";
}

} // namespace
