#include "core/SerialWriter.h"
#include "core/checks/OffLoopHold.h"
#include "core/checks/ProbeWorkers.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A gate a job waits at, as a write waits on a file system that takes its time.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A write that hangs holds up nobody: the posts return while it waits, the newest content is
// the only one written after it, and its outcome is what the next post reports.
TEST(SerialWriter, AHangingWriteHoldsUpNobodyAndOnlyTheNewestWaits) {
    Gate gate;
    std::mutex m;
    std::vector<int> written;
    std::atomic<bool> first{false};
    SerialWriter writer(QStringLiteral("test file"));
    writer.Post([&]() -> Outcome {
        first = true;
        gate.Wait();
        std::lock_guard lock(m);
        written.push_back(1);
        return {};
    });
    ASSERT_TRUE(WaitFor([&] { return first.load(); }));
    for (int i = 2; i <= 4; ++i) {
        writer.Post([&, i]() -> Outcome {
            std::lock_guard lock(m);
            written.push_back(i);
            return Fail(QStringLiteral("refused %1").arg(i));
        });
    }
    EXPECT_FALSE(writer.Flush(50ms));
    gate.Open();
    ASSERT_TRUE(writer.Flush(30s));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(written, (std::vector<int>{1, 4}));
    }
    ASSERT_TRUE(writer.LastError().has_value());
    EXPECT_EQ(*writer.LastError(), QStringLiteral("refused 4"));
    writer.Post([] { return Outcome(); });
    ASSERT_TRUE(writer.Flush(30s));
    EXPECT_FALSE(writer.LastError().has_value());
}

// A write past kSlow is told once while it hangs, and once more when it ends.
TEST(SerialWriter, ASlowWriteIsLogged) {
    LogCapture log;
    Gate gate;
    std::atomic<bool> started{false};
    SerialWriter writer(QStringLiteral("metrics file /x.prom"));
    writer.Post([&]() -> Outcome {
        started = true;
        gate.Wait();
        return {};
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    const QString category = QStringLiteral("hangguard.write");
    // The hang is told when the loop next looks, once it has lasted kSlow.
    ASSERT_TRUE(WaitFor([&] {
        writer.LookForSlow();
        return log.Count(category, {QStringLiteral("hangs for")}) > 0;
    }));
    writer.LookForSlow();
    EXPECT_EQ(log.Count(category, {QStringLiteral("the write of the metrics file /x.prom hangs")}),
              1);
    gate.Open();
    ASSERT_TRUE(writer.Flush(30s));
    EXPECT_EQ(log.Count(category, {QStringLiteral("the write of the metrics file /x.prom took")}),
              1);
}

// The hold's saves run on the writer: a save returns while the store still hangs, the newest end
// is the one kept, and a refused save is told by the save after it.
TEST(OffLoopHoldTest, SavesNeverWaitAndTheNewestEndIsKept) {
    struct Store final : HoldStore {
        Gate gate;
        std::atomic<int> entered{0};
        std::mutex m;
        std::vector<std::optional<qint64>> saved;
        std::optional<qint64> Load() override { return 42; }
        Outcome Save(std::optional<qint64> end) override {
            ++entered;
            gate.Wait();
            std::lock_guard lock(m);
            saved.push_back(end);
            if (end && *end < 0) {
                return Fail(QStringLiteral("refused"));
            }
            return {};
        }
    };
    auto store = std::make_shared<Store>();
    {
        OffLoopHold hold(store, QStringLiteral("hold file"));
        EXPECT_EQ(hold.Load(), std::optional<qint64>(42));
        EXPECT_TRUE(hold.Save(100).Ok());
        ASSERT_TRUE(WaitFor([&] { return store->entered == 1; }));
        EXPECT_TRUE(hold.Save(200).Ok());
        EXPECT_TRUE(hold.Save(-1).Ok());
        EXPECT_FALSE(hold.Flush(50ms));
        store->gate.Open();
        ASSERT_TRUE(hold.Flush(30s));
        // The refusal is told by the next save.
        const Outcome told = hold.Save(std::nullopt);
        EXPECT_FALSE(told.Ok());
        EXPECT_EQ(told.Why(), QStringLiteral("refused"));
    }
    // The last save was waited for when the hold went.
    std::lock_guard lock(store->m);
    EXPECT_EQ(store->saved.back(), std::nullopt);
    // 100 was taken at once and hung; 200 was replaced by -1 while it waited.
    EXPECT_EQ(store->saved, (std::vector<std::optional<qint64>>{100, -1, std::nullopt}));
}

// The reads of the checks: one that hangs holds only its own thread; the others answer.
TEST(ProbeWorkersTest, AHungReadHoldsOnlyItsOwnThread) {
    QObject context;
    Gate gate;
    std::vector<QString> answers;
    {
        ProbeWorkers workers(&context);
        workers.Run(
            [&] {
                gate.Wait();
                return ProbeOutcome{true, QStringLiteral("late")};
            },
            [&](ProbeOutcome o) { answers.push_back(o.seen); });
        for (int i = 0; i < 3; ++i) {
            workers.Run(
                [i] {
                    return ProbeOutcome{true, QString::number(i)};
                },
                [&](ProbeOutcome o) { answers.push_back(o.seen); });
        }
        workers.Run([]() -> ProbeOutcome { throw std::runtime_error("unreadable"); },
                    [&](ProbeOutcome o) { answers.push_back(o.ok ? "?" : o.seen); });
        ASSERT_TRUE(WaitFor([&] { return answers.size() == 4; }));
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ(answers, (std::vector<QString>{"0", "1", "2", "unreadable"}));
        gate.Open();
        ASSERT_TRUE(WaitFor([&] { return answers.size() == 5; }));
        EXPECT_EQ(answers.back(), QStringLiteral("late"));
    }
}

// Nothing is delivered after the workers are gone, even from a read that was still running.
TEST(ProbeWorkersTest, NoAnswerAfterTheyAreGone) {
    QObject context;
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    bool delivered = false;
    {
        ProbeWorkers workers(&context);
        workers.Run(
            [&] {
                started = true;
                gate.Wait();
                returned = true;
                return ProbeOutcome{true, {}};
            },
            [&](ProbeOutcome) { delivered = true; });
        ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    }
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
