#include "platform/linux/time/TimerfdBeat.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace {

long long NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs the loop until ticks reaches n (a generous cap: a busy machine serves it late).
bool Until(const int& ticks, int n) {
    QDeadlineTimer cap(std::chrono::seconds(20));
    while (ticks < n && !cap.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return ticks >= n;
}

} // namespace

// However late each tick is served (here each handler also works for a while), the next deadline
// stays on the grid laid at the start: no tick moves the ones after it.
TEST(TimerfdBeat, EveryDeadlineIsOnTheGridOfTheStart) {
    TimerfdBeat beat;
    ASSERT_TRUE(beat.OnKernelTimer());
    beat.setInterval(20);
    int ticks = 0;
    std::vector<long long> nextDeadline;
    QObject::connect(&beat, &Beat::timeout, [&] {
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(7)); // the tick's own work
        nextDeadline.push_back(NowMs() + beat.remainingTime());
    });
    const long long start = NowMs();
    beat.start();
    ASSERT_TRUE(Until(ticks, 15));
    for (long long deadline : nextDeadline) {
        // Whole periods after the start, give or take the millisecond the readings round.
        const long long off = (deadline - start) % 20;
        EXPECT_TRUE(off <= 1 || off >= 19) << "deadline " << deadline - start << " ms after start";
    }
}

// A loop that didn't run for ten periods gets one tick for them, not ten.
TEST(TimerfdBeat, ALateWakeTicksOnce) {
    TimerfdBeat beat;
    ASSERT_TRUE(beat.OnKernelTimer());
    beat.setInterval(10);
    int ticks = 0;
    QObject::connect(&beat, &Beat::timeout, [&] { ++ticks; });
    beat.start();
    ASSERT_TRUE(Until(ticks, 1));
    const int before = ticks;
    // The stall itself: the loop is held, as a stopped or swamped process holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, before + 1) << "one turn of the loop after the stall";
    EXPECT_LE(beat.remainingTime(), 10);
}

TEST(TimerfdBeat, StopsAndStartsOnANewGrid) {
    TimerfdBeat beat;
    beat.setInterval(500);
    EXPECT_FALSE(beat.isActive());
    EXPECT_EQ(beat.remainingTime(), -1);
    beat.start();
    EXPECT_TRUE(beat.isActive());
    EXPECT_EQ(beat.interval(), 500);
    EXPECT_GT(beat.remainingTime(), 400);
    EXPECT_LE(beat.remainingTime(), 500);
    int ticks = 0;
    QObject::connect(&beat, &Beat::timeout, [&] { ++ticks; });
    beat.stop();
    EXPECT_FALSE(beat.isActive());
    EXPECT_EQ(beat.remainingTime(), -1);
    // Restarted with a short period: it ticks again, from the new start.
    beat.setInterval(5);
    beat.start();
    EXPECT_TRUE(Until(ticks, 2));
}
