#include "platform/linux/time/SystemClock.h"
#include "support/TimeZoneScope.h"

#include <QDateTime>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(SystemClock, TellsTheLocalTimeOfTheZoneAsQtDoes) {
    // POSIX rules, so that no zone files are needed; one with daylight saving.
    for (const char* zone : {"UTC0", "JST-9", "MSK-3", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45"}) {
        SCOPED_TRACE(zone);
        const TimeZoneScope scope(zone);
        const SystemClock clock; // a new clock reads the zone on its first call
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.Now();
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(now.isValid());
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        EXPECT_EQ(now.offsetFromUtc(), before.offsetFromUtc());
        // The wall time the heartbeat sends: the date and the minute Qt's local time shows.
        const QDateTime wall(now.date(), now.time());
        EXPECT_GE(wall.secsTo(after), 0);
        EXPECT_LE(before.secsTo(wall), 1);
        EXPECT_EQ(wall.offsetFromUtc(), now.offsetFromUtc());
    }
}

TEST(SystemClock, KeepsTheZoneItReadForAMinute) {
    const TimeZoneScope utc("UTC0");
    const SystemClock clock;
    ASSERT_EQ(clock.Now().offsetFromUtc(), 0);
    // Changed within the minute: the zone last read still holds (nothing is read per call).
    setenv("TZ", "JST-9", 1);
    EXPECT_EQ(clock.Now().offsetFromUtc(), 0);
    // Another clock, or this one after the minute, reads it again.
    EXPECT_EQ(SystemClock().Now().offsetFromUtc(), 9 * 3600);
}
