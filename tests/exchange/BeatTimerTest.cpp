#include "core/BeatTimer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// One beat, as the beat's own wake would give it, without waiting for it.
void OneBeat(QtBeat& beat) {
    QMetaObject::invokeMethod(&beat, "timeout", Qt::DirectConnection);
}

struct Rig {
    QtBeat beat;
    BeatTimer rider;
    int ticks = 0;
    Rig() {
        beat.setInterval(500);
        rider.Follow(&beat);
        QObject::connect(&rider, &BeatTimer::timeout, [this] { ++ticks; });
    }
    bool OwnTimerRuns() const { return rider.OwnWake(); }
};

TEST(BeatTimer, RidesTheBeatAtWholeMultiplesAndRunsATimerOfItsOwnOtherwise) {
    struct Case {
        int interval, beats, ticks;
        bool ownTimer;
    } cases[] = {
        {500, 4, 4, false}, {2000, 8, 2, false}, {1500, 7, 2, false},
        {10, 4, 0, true},   {750, 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        Rig rig;
        rig.rider.setInterval(c.interval);
        rig.rider.start();
        EXPECT_TRUE(rig.rider.isActive());
        EXPECT_EQ(rig.OwnTimerRuns(), c.ownTimer) << "a wake of its own";
        EXPECT_EQ(rig.rider.OnBeat(), !c.ownTimer);
        for (int i = 0; i < c.beats; ++i) {
            OneBeat(rig.beat);
        }
        EXPECT_EQ(rig.ticks, c.ticks);
        EXPECT_EQ(rig.rider.interval(), c.interval) << "as QTimer reports it";
    }
}

TEST(BeatTimer, BackOnTheBeatTheNextTickComesWithTheNextBeat) {
    Rig rig;
    rig.rider.setInterval(10);
    rig.rider.start();
    ASSERT_TRUE(rig.OwnTimerRuns());
    rig.rider.setInterval(500);
    EXPECT_FALSE(rig.OwnTimerRuns());
    OneBeat(rig.beat);
    EXPECT_EQ(rig.ticks, 1);

    // A restart on the beat counts its beats from the restart.
    rig.rider.setInterval(2000);
    OneBeat(rig.beat);
    OneBeat(rig.beat);
    OneBeat(rig.beat);
    rig.rider.start();
    OneBeat(rig.beat);
    OneBeat(rig.beat);
    OneBeat(rig.beat);
    EXPECT_EQ(rig.ticks, 1);
    OneBeat(rig.beat);
    EXPECT_EQ(rig.ticks, 2);
}

TEST(BeatTimer, StoppedOrLetGoItTakesNoTickFromTheBeat) {
    Rig rig;
    rig.rider.setInterval(500);
    rig.rider.start();
    rig.rider.stop();
    EXPECT_FALSE(rig.rider.isActive());
    EXPECT_EQ(rig.rider.remainingTime(), -1);
    OneBeat(rig.beat);
    EXPECT_EQ(rig.ticks, 0);

    rig.rider.start();
    QElapsedTimer sinceOwn;
    sinceOwn.start();
    rig.rider.Follow(nullptr);
    EXPECT_TRUE(rig.OwnTimerRuns()) << "without a beat it wakes on its own";
    OneBeat(rig.beat);
    EXPECT_EQ(rig.ticks, 0);
    // Armed (not -1), the period less the time since: a busy machine may have used it all.
    EXPECT_GE(rig.rider.remainingTime(), std::max<qint64>(0, 500 - sinceOwn.elapsed() - 1));
    EXPECT_LE(rig.rider.remainingTime(), 500);
}

TEST(BeatTimer, RemainingTimeCountsTheBeatsLeft) {
    Rig rig;
    // The beat's own time left (it never fires here: no event loop runs) shrinks as the test
    // goes, by as much as a busy machine makes it; the beats still to come are whole periods.
    QElapsedTimer sinceBeat;
    sinceBeat.start();
    rig.beat.start();
    rig.rider.setInterval(2000);
    rig.rider.start();
    EXPECT_GE(rig.rider.remainingTime(), 1500 + std::max<qint64>(0, 500 - sinceBeat.elapsed() - 1));
    EXPECT_LE(rig.rider.remainingTime(), 2000);
    OneBeat(rig.beat);
    EXPECT_GE(rig.rider.remainingTime(), 1000 + std::max<qint64>(0, 500 - sinceBeat.elapsed() - 1));
    EXPECT_LE(rig.rider.remainingTime(), 1500);
}

} // namespace
