// What discovery tells the user and the log: watchdogs found, lost and fed, and a watchdog whose
// node refuses to open.
#include "support/AppFixture.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include "core/device/OpenRetry.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {
const QString kWatchdog = QStringLiteral("HID HANGGUARD");
const QString kDevice = QStringLiteral("hangguard.device");
const QString kDenied = QStringLiteral("Permission denied");
} // namespace

TEST(DiscoveryLog, AWatchdogThatRefusesToOpenIsToldOncePerNode) {
    LogCapture log;
    AppFixture app;
    const int refused = app.hid.Plug(kWatchdog);
    app.hid.plugged[static_cast<size_t>(refused)].openError = kDenied;
    app.Start();
    // Not at the first refusal: told once the node kept refusing for its tries, shortly apart.
    EXPECT_TRUE(app.tray.messages.empty());
    EXPECT_EQ(log.Count(kDevice, {"cannot open watchdog"}), 0) << log.Dump().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !app.tray.messages.empty(); }));

    // Still not a device the program can use.
    EXPECT_EQ(app.hidUi().DevListBox->count(), 0);
    EXPECT_FALSE(app.state().DeviceReady());
    ASSERT_EQ(app.tray.messages.size(), 1u);
    EXPECT_EQ(app.tray.messages[0].title, QStringLiteral("HangGuard"));
    EXPECT_TRUE(app.tray.messages[0].text.contains(QStringLiteral("/dev/hidraw0")));
    EXPECT_TRUE(app.tray.messages[0].text.contains(QStringLiteral("70-hangguard.rules")));
    EXPECT_TRUE(app.tray.messages[0].text.contains(QStringLiteral("переподключите")));
    EXPECT_EQ(log.Count(kDevice, {"cannot open watchdog", "/dev/hidraw0", kDenied}), 1)
        << log.Dump().toStdString();

    // Every later rescan (a mouse, a keyboard) meets the node again: no second message or line.
    app.PlugAndAnnounce(QStringLiteral("USB Mouse"));
    app.hid.Announce();
    EXPECT_EQ(app.tray.messages.size(), 1u);
    EXPECT_EQ(log.Count(kDevice, {"cannot open watchdog"}), 1) << log.Dump().toStdString();

    // Another refusing node is news of its own; a watchdog that opens gives none.
    const int second = app.hid.Plug(kWatchdog);
    app.hid.plugged[static_cast<size_t>(second)].openError = kDenied;
    app.PlugAndAnnounce(kWatchdog);
    ASSERT_TRUE(WaitFor([&] { return app.tray.messages.size() >= 2; }));
    ASSERT_EQ(app.tray.messages.size(), 2u);
    EXPECT_TRUE(app.tray.messages[1].text.contains(QStringLiteral("/dev/hidraw2")));
    EXPECT_EQ(app.hidUi().DevListBox->count(), 1);
    EXPECT_TRUE(app.state().DeviceReady());
}

// A node udev has not finished with refuses the first open and takes the next: no fault, no
// message, no critical line; the watchdog is listed and fed.
TEST(DiscoveryLog, AnOpenThatFailsOnceAndWorksShortlyAfterIsNoFault) {
    LogCapture log;
    AppFixture app;
    const int slot = app.hid.Plug(kWatchdog);
    app.hid.plugged[static_cast<size_t>(slot)].openError = kDenied;
    app.Start();
    EXPECT_EQ(app.hidUi().DevListBox->count(), 0);
    // The retry comes from the loop, after this.
    app.hid.plugged[static_cast<size_t>(slot)].openError.clear();
    ASSERT_TRUE(WaitFor([&] { return app.hidUi().DevListBox->count() == 1; }));
    EXPECT_TRUE(app.state().DeviceReady());
    EXPECT_TRUE(app.tray.messages.empty());
    EXPECT_EQ(log.Count(kDevice, {"cannot open watchdog"}), 0) << log.Dump().toStdString();
    EXPECT_EQ(log.Count(kDevice, {"did not open", "/dev/hidraw0", "trying again"}), 1)
        << log.Dump().toStdString();
}

TEST(DiscoveryLog, ARetryDueIsDroppedWhenAnotherRescanOpensTheWatchdogFirst) {
    // A node that refused its first open and opened at the rescan that the next change brought:
    // the retry still pending would hand the watchdog back and open it again, and ask it for its
    // settings a second time.
    AppFixture app;
    const int slot = app.hid.Plug(kWatchdog);
    app.hid.plugged[static_cast<size_t>(slot)].openError = kDenied;
    app.Start();
    ASSERT_EQ(app.hidUi().DevListBox->count(), 0);
    app.hid.plugged[static_cast<size_t>(slot)].openError.clear();
    app.hid.Announce();
    ASSERT_EQ(app.hidUi().DevListBox->count(), 1);
    const int enumerations = app.hid.enumerations;
    // Past the retry's delay, with room for a busy machine.
    QTest::qWait(static_cast<int>(OpenRetry::kDelay.count()) * 4);
    EXPECT_EQ(app.hid.enumerations, enumerations);
    EXPECT_EQ(app.hidUi().DevListBox->count(), 1);
}

TEST(DiscoveryLog, ACheckOutRefusedWithoutAReasonIsNoOpenFailure) {
    // A device already checked out (or an index out of range) is not a setup fault.
    LogCapture log;
    AppFixture app;
    app.hid.Plug(kWatchdog);
    app.Start();
    app.hid.Announce();
    EXPECT_TRUE(app.tray.messages.empty());
    EXPECT_EQ(log.Count(kDevice, {"cannot open"}), 0);
}

TEST(DiscoveryLog, FoundLostAndFedAreLoggedOnChangeOnly) {
    LogCapture log;
    AppFixture app;
    const int first = app.hid.Plug(kWatchdog);
    app.Start();
    EXPECT_EQ(log.Count(kDevice, {"watchdog found:", "/dev/hidraw0", kWatchdog}), 1);
    EXPECT_EQ(log.Count(kDevice, {"feeding watchdog /dev/hidraw0"}), 1);

    // A rescan that changes nothing about the watchdogs adds no line.
    const size_t before = log.lines.size();
    app.PlugAndAnnounce(QStringLiteral("USB Keyboard"));
    app.hid.Announce();
    EXPECT_EQ(log.lines.size(), before) << log.Dump().toStdString();

    // A second watchdog: found, the first is still fed; the user picks the second.
    const int second = app.PlugAndAnnounce(kWatchdog);
    EXPECT_EQ(log.Count(kDevice, {"watchdog found:", "/dev/hidraw2"}), 1);
    EXPECT_EQ(log.Count(kDevice, {"feeding watchdog"}), 1);
    app.hidUi().DevListBox->setCurrentRow(1);
    app.hidDialog->DevListBoxClick();
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(second));
    EXPECT_EQ(log.Count(kDevice, {"feeding watchdog /dev/hidraw2"}), 1);

    app.hid.Unplug(first);
    app.hid.Unplug(second);
    app.hid.Announce();
    EXPECT_EQ(log.Count(kDevice, {"watchdog lost: /dev/hidraw0"}), 1);
    EXPECT_EQ(log.Count(kDevice, {"watchdog lost: /dev/hidraw2"}), 1);
    EXPECT_EQ(log.Count(kDevice, {"no watchdog attached"}), 1);
    for (const LogCapture::Line& l : log.lines) {
        EXPECT_GE(l.type, QtInfoMsg) << "debug lines are off by default: " << l.text.toStdString();
    }
}

TEST(DiscoveryLog, AFailedWriteIsLoggedOncePerRunOfFailures) {
    LogCapture log;
    AppFixture app;
    const int dog = app.PlugAndAnnounce(kWatchdog);
    app.Start();
    app.Tick();
    log.Clear();
    // The device goes without a change notice yet: every heartbeat write fails.
    app.hid.plugged[static_cast<size_t>(dog)].present = false;
    for (int i = 0; i < 10; ++i) {
        app.Tick();
    }
    EXPECT_EQ(log.Count(kDevice, {"write to watchdog", "failed"}), 1) << log.Dump().toStdString();
    app.hid.plugged[static_cast<size_t>(dog)].present = true;
    for (int i = 0; i < 10; ++i) {
        app.Tick();
    }
    EXPECT_EQ(log.Count(kDevice, {"succeed again"}), 1) << log.Dump().toStdString();
    // A new run of failures is logged again.
    app.hid.plugged[static_cast<size_t>(dog)].present = false;
    app.Tick();
    EXPECT_EQ(log.Count(kDevice, {"write to watchdog", "failed"}), 2);
    EXPECT_EQ(log.lines.size(), 3u) << "no line per heartbeat: " << log.Dump().toStdString();
}
