// The log of the adapter watch: census changes, the countdown's start, restart and end.
#include "WatchRig.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {
const QString kAdapters = QStringLiteral("hangguard.adapters");
const QString kSession = QStringLiteral("hangguard.session");
constexpr int kFourMinutes = 4 * 120;
} // namespace

TEST(WatchLog, ALossCountdownLeavesItsLinesAndNoLinePerTick) {
    // Created before the rig, so that it also catches the census line written during start-up.
    LogCapture log;
    WatchRig app;
    EXPECT_EQ(log.Count(kAdapters, {"display adapters: 2"}), 1) << log.Dump().toStdString();

    // A change that keeps the count tells nothing.
    app.ChangeTo(2);
    EXPECT_EQ(log.Count(kAdapters, {"display adapters"}), 1);

    app.ChangeTo(1);
    app.Tick();
    EXPECT_EQ(log.Count(kAdapters, {"display adapters: 1 (was 2)"}), 1) << log.Dump().toStdString();
    // This line belongs to the show, so it appears once per real show and carries both the present
    // and the saved count.
    EXPECT_EQ(log.Count(kAdapters, {"countdown starts", "1 display adapters of the saved 2"}), 1)
        << log.Dump().toStdString();
    EXPECT_EQ(log.Count(kAdapters, {"restarted"}), 0) << "nothing ran yet to restart";

    app.ToolTicks(50);
    // The position goes back from 50 to 0, so the ticks below are counted from here.
    app.ChangeTo(1); // a USB stick while it runs
    EXPECT_EQ(log.Count(kAdapters, {"countdown restarted by a device-node change"}), 1);
    EXPECT_EQ(log.Count(kAdapters, {"countdown starts"}), 1) << "the window was shown already";

    // Counts the lines of all categories, so a line per tick under another name would be noticed
    // too.
    const size_t before = log.lines.size();
    // 477 ticks, one short of the end at 478.
    app.ToolTicks(kFourMinutes - 3);
    EXPECT_EQ(log.lines.size(), before) << "no line per tick: " << log.Dump().toStdString();
    app.ToolTicks(1);
    EXPECT_EQ(log.Count(kAdapters, {"countdown ended", "rebooting"}), 1)
        << log.Dump().toStdString();
    EXPECT_EQ(log.Count(kSession, {"ending: the adapter-loss countdown ended"}), 1);
    EXPECT_TRUE(app.core->TerminateRequested());
}

TEST(WatchLog, KeepOnRaisedByTheCountdownIsLogged) {
    LogCapture log;
    WatchOptions o;
    o.reboot = false;
    o.useHg = true;
    WatchRig app(o, 2, true);
    app.Tick();
    app.ChangeTo(1);
    // Reaches 460, the position at which keep-on is raised.
    app.ToolTicks(kFourMinutes - 20);
    EXPECT_EQ(log.Count(kAdapters, {"keep the computer on"}), 1) << log.Dump().toStdString();
    // 460 + 18 = 478 ends the countdown. With only the HG box marked, the closing line must say
    // that no reboot follows.
    app.ToolTicks(18);
    EXPECT_EQ(log.Count(kAdapters, {"countdown ended", "no reboot chosen"}), 1)
        << log.Dump().toStdString();
}
