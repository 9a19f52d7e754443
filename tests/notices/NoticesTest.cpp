// What the window tells of the core's events: one desktop notification each, never per
// heartbeat, none when the user turned them off; the tray's balloon where no notification service
// can be reached; the tooltip's second line.

#include "adapter_watch/WatchRig.h"
#include "core/settings/IniFile.h"
#include "support/AppFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A record of the reset list: year, month, day, hour, minute.
QByteArray Record(int year, int month, int day, int hour, int minute) {
    // The five leading values are the same for each record, so two records differ only in their
    // date and time. The year is passed as it is: 27 comes back as 0027 in the settings and as 27
    // in the notice's text.
    return Report({0, 100, 105, 100, 0, year, month, day, hour, minute});
}

// Keeps the order of telling, so one comparison checks the number of notices, their texts and
// their sequence.
QStringList Summaries(const FakeDesktopNotifier& n) {
    QStringList out;
    for (const auto& notice : n.notices) {
        out << notice.summary;
    }
    return out;
}

// A started app with the watchdog plugged in, unless plug is false. Until something is plugged,
// dog stays -1, so Replug() has to come before Unplug() or a delivery in that case.
struct Fed : AppFixture {
    int dog = -1;
    explicit Fed(const QByteArray& ini = {}, bool plug = true) {
        // Settings and device have to be in place before Start(), so that the app comes up with
        // them. An empty ini writes no file at all.
        if (!ini.isEmpty()) {
            WriteIni(ini);
        }
        if (plug) {
            dog = hid.Plug(QStringLiteral("HID HANGGUARD"));
        }
        Start();
        // With the timer stopped, heartbeats come from the test's own Tick() calls and not from
        // the passing of real time.
        device().SchedulerTimer().stop();
        Tick();
    }
    void Unplug() {
        hid.Unplug(dog);
        // The rescan tells the loss within this call: later tests read the notice with no Tick()
        // in between.
        hid.Announce();
    }
    void Replug() {
        // Plugging gives a new handle, which must replace the old one for a later Unplug() to
        // reach the present device.
        dog = hid.Plug(QStringLiteral("HID HANGGUARD"));
        hid.Announce();
    }
};

TEST(Notices, TheWatchdogLostAndFoundAgainOnceEachNeverPerHeartbeat) {
    Fed app;
    for (int i = 0; i < 20; ++i) {
        app.Tick();
    }
    EXPECT_TRUE(app.notifier.notices.empty()) << "the first find and the heartbeats tell nothing";
    app.Unplug();
    app.Tick();
    app.Tick();
    ASSERT_EQ(app.notifier.notices.size(), 1u);
    EXPECT_EQ(app.notifier.notices[0].summary, QStringLiteral("Сторожевой прибор потерян"));
    EXPECT_EQ(app.notifier.notices[0].urgency, DesktopNotifier::Urgency::Critical);
    app.hid.Announce(); // another rescan with none
    EXPECT_EQ(app.notifier.notices.size(), 1u);
    app.Replug();
    for (int i = 0; i < 20; ++i) {
        app.Tick();
    }
    ASSERT_EQ(app.notifier.notices.size(), 2u);
    EXPECT_EQ(app.notifier.notices[1].summary, QStringLiteral("Сторожевой прибор снова найден"));
    // The found notice takes the place of the loss on the screen.
    EXPECT_EQ(app.notifier.notices[1].kind, app.notifier.notices[0].kind);
    EXPECT_EQ(app.notifier.notices[1].urgency, DesktopNotifier::Urgency::Normal);

    // Started with no device, so the first find comes after the start. It still tells nothing,
    // since a found notice needs a loss before it.
    Fed none({}, false);
    none.Replug();
    EXPECT_TRUE(none.notifier.notices.empty()) << "found, but never lost";
}

TEST(Notices, AResetNewlyListedIsToldOnceAndKeptInTheSettings) {
    const QByteArray known = "[HG_Newest_listed_reset]\nCheckboxVal=0027-01-02 03:04\n";
    struct Case {
        const char* name;
        QByteArray ini;
        std::vector<QByteArray> records;
        QStringList bodies;
        QString kept;
    };
    const Case cases[] = {
        {"older and the same: nothing new",
         known,
         {Record(26, 12, 31, 23, 59), Record(27, 1, 2, 3, 4)},
         {},
         QStringLiteral("0027-01-02 03:04")},
        {"one newer, listed twice: told once",
         known,
         {Record(27, 1, 2, 3, 4), Record(27, 1, 5, 6, 7), Record(27, 1, 5, 6, 7)},
         {QStringLiteral("В списке перезапусков новая запись: 27г./январь/5 дата /6 ч.7мин.")},
         QStringLiteral("0027-01-05 06:07")},
        {"no reset known yet: the first run only keeps the newest",
         {},
         {Record(27, 1, 5, 6, 7), Record(27, 2, 1, 0, 0)},
         {},
         QStringLiteral("0027-02-01 00:00")},
    };
    // In the second case the first record equals the kept 0027-01-02 03:04 and is silent, 5
    // January 06:07 is newer and is told and kept, and its repeat then equals what is kept. In the
    // last case 1 February is newer than the record before it, yet nothing is told, as the
    // settings held no reset at the start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed app(c.ini);
        for (const QByteArray& r : c.records) {
            app.hid.Deliver(app.dog, 0, r);
        }
        QStringList bodies;
        for (const auto& n : app.notifier.notices) {
            // Checked for each notice, so one of another sort, such as a loss, fails the case too.
            EXPECT_EQ(n.summary, QStringLiteral("Прибор перезагрузил компьютер"));
            bodies << n.body;
        }
        EXPECT_EQ(bodies, c.bodies);
        // Read back through an IniFile of its own, so the value must have reached the file. A
        // missing entry gives an empty string, which matches none of the cases.
        EXPECT_EQ(IniFile(app.IniPath())
                      .ReadString(QStringLiteral("HG_Newest_listed_reset"),
                                  QStringLiteral("CheckboxVal"), QString()),
                  c.kept);
    }
}

// The service tells of resets in its own way: its core neither tells nor keeps them.
TEST(Notices, TheServicesCoreKeepsNoResetInTheSettings) {
    FakeCorePorts fakes;
    const QString ini = fakes.dir.filePath(QStringLiteral("HG.ini"));
    {
        // The block's end closes the file, so its text is written out before the core is made.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[HG_Newest_listed_reset]\nCheckboxVal=0027-01-02 03:04\n");
    }
    auto core = CoreTestAccess::Make(
        fakes.ports,
        [](const QString& message) { ADD_FAILURE() << "error: " << message.toStdString(); },
        CoreFace::Service());
    // Watching begins before the core starts, so a signal sent during the start would be counted
    // as well.
    QSignalSpy told(core.get(), &Core::ResetListed);
    const int dog = fakes.hid.Plug(QStringLiteral("HID HANGGUARD"));
    core->Start();
    fakes.hid.Start();
    // No event loop runs here, so calls queued by the start are carried out by hand before the
    // record is delivered.
    QCoreApplication::sendPostedEvents();
    fakes.hid.Deliver(dog, 0, Record(27, 1, 5, 6, 7));
    // Without this check the two after it would also pass if the record had never arrived. It is
    // newer than the kept one, the case in which the window's core tells and keeps it.
    ASSERT_EQ(CoreTestAccess::Device(*core).ResetRecords().size(), 1u)
        << "the record reached the core";
    EXPECT_EQ(told.size(), 0);
    EXPECT_EQ(IniFile(ini).ReadString(QStringLiteral("HG_Newest_listed_reset"),
                                      QStringLiteral("CheckboxVal"), QString()),
              QStringLiteral("0027-01-02 03:04"));
}

TEST(Notices, TheCountdownStartingAndStopping) {
    WatchRig app;
    app.ChangeTo(1);
    ASSERT_TRUE(app.tool->isVisible());
    EXPECT_TRUE(app.notifier.notices.empty()) << "told when it counts, not when it is due";
    // Ten ticks of the count give one notice, not one per tick.
    app.ToolTicks(10);
    ASSERT_EQ(Summaries(app.notifier),
              QStringList{QStringLiteral("Начат обратный отсчёт до перезагрузки")});
    // Cancel: it waits.
    app.toolUi().BitBtn1->click();
    app.ToolTicks(10);
    EXPECT_EQ(Summaries(app.notifier),
              (QStringList{QStringLiteral("Начат обратный отсчёт до перезагрузки"),
                           QStringLiteral("Обратный отсчёт остановлен")}));
    // The same kind lets the stop take the place of the start on the screen.
    EXPECT_EQ(app.notifier.notices[1].kind, app.notifier.notices[0].kind);
}

TEST(Notices, TheServiceTakingTheWatchdogOverAndGivingItBackIsNoLoss) {
    Fed app;
    ASSERT_EQ(app.tray.toolTip,
              QStringLiteral("Nimbus Desk\nСторожевой прибор подключён, сигнал подаётся"));
    // The service's start: told first, then the list empties as the gate lets go.
    app.fakes.feeder.Set(true);
    // The device vanishes here just as in a loss. It is not told as one because the feeder was
    // already known to be the service.
    app.Unplug();
    EXPECT_EQ(Summaries(app.notifier),
              QStringList{QStringLiteral("Сигнал подаёт служба hangguardd")});
    EXPECT_EQ(app.tray.toolTip, QStringLiteral("Nimbus Desk\nСигнал подаёт служба hangguardd"));
    app.fakes.feeder.Set(false);
    // Nothing was lost, so the return is told as the service letting go and not as the watchdog
    // found again.
    app.Replug();
    EXPECT_EQ(Summaries(app.notifier),
              (QStringList{QStringLiteral("Сигнал подаёт служба hangguardd"),
                           QStringLiteral("Служба hangguardd отпустила прибор")}));
    EXPECT_EQ(app.tray.toolTip,
              QStringLiteral("Nimbus Desk\nСторожевой прибор подключён, сигнал подаётся"));
    // With the service gone, the same unplugging counts as a loss again.
    app.Unplug();
    EXPECT_EQ(app.notifier.notices.back().summary, QStringLiteral("Сторожевой прибор потерян"));
    EXPECT_EQ(app.tray.toolTip, QStringLiteral("Nimbus Desk\nСторожевой прибор не подключён"));
}

TEST(Notices, TurnedOffInTheSettingsNothingIsTold) {
    {
        Fed app;
        app.main->BuildPages();
        auto& box = *app.ui().CheckBoxNotices;
        ASSERT_TRUE(box.isChecked()) << "on unless turned off";
        // The click alone must reach both the options in use and the file; no separate save
        // follows.
        box.click();
        EXPECT_FALSE(app.core->CurrentOptions().desktopNotices);
        EXPECT_TRUE(app.ReadIni().contains("[HG_Desktop_notifications]\r\nCheckboxVal=0") ||
                    app.ReadIni().contains("[HG_Desktop_notifications]\nCheckboxVal=0"))
            << app.ReadIni().toStdString();
        app.Unplug();
        app.fakes.feeder.Set(true);
        EXPECT_TRUE(app.notifier.notices.empty());
        // The tray stands in for a missing notification service, not for notices turned off, so it
        // has to stay silent too.
        EXPECT_TRUE(app.tray.messages.empty());
    }
    // Kept: the next start reads it.
    Fed again("[HG_Desktop_notifications]\nCheckboxVal=0\n");
    again.main->BuildPages();
    EXPECT_FALSE(again.ui().CheckBoxNotices->isChecked());
    again.Unplug();
    EXPECT_TRUE(again.notifier.notices.empty());
}

TEST(Notices, WithoutASessionBusTheTrayTellsIt) {
    Fed app;
    // Set after the start, so the test holds only if availability is looked at when a notice is
    // due.
    app.notifier.available = false;
    app.Unplug();
    // A notice goes one way or the other, never both, and the tray's title carries what would have
    // been the summary.
    EXPECT_TRUE(app.notifier.notices.empty());
    ASSERT_EQ(app.tray.messages.size(), 1u);
    EXPECT_EQ(app.tray.messages[0].title, QStringLiteral("Сторожевой прибор потерян"));
}

} // namespace
