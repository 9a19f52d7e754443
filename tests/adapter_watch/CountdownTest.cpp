/*
 * Checks the reboot countdown of the adapter watch: how long it runs, what its bar says, and what
 * starts, restarts, hides and ends it. Apart from the timer test, the tests build a WatchRig,
 * whose real timers are stopped, and step the countdown by hand with ToolTicks(). ChangeTo()
 * reports a device change, while app.Tick() is a separate step that shows the window when a loss
 * is pending. Results are read from the bar, the fake rebooter and the core's terminate flag.
 * Positions count half-second ticks, and the end comes two ticks before the bar's maximum.
 */
#include "WatchRig.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {
// A tick is 500 ms, so a minute is 120 ticks and this is 480. The tests that count with it rely on
// WatchOptions keeping choice 2.
constexpr int kFourMinutes = 4 * 120; // item 2, the rig's choice
} // namespace

TEST(Countdown, TheWindowAsCreated) {
    WatchRig app;
    TTool& tool = *app.tool;
    EXPECT_EQ(tool.windowTitle(), QStringLiteral("Замечено  отключение видеоадаптеров"));
    EXPECT_FALSE(tool.isVisible());
    // Its controls wait for the first show (the widgets below are reached as after one).
    EXPECT_EQ(tool.findChild<QProgressBar*>(QStringLiteral("ProgressBar1")), nullptr);
    // The window itself is hidden, so isVisible() would be false whatever the label's own state;
    // isVisibleTo() asks whether it would show along with the window.
    EXPECT_FALSE(ToolWidgets(tool).StaticText2->isVisibleTo(&tool));
    EXPECT_TRUE(ToolWidgets(tool).StaticText1->text().isEmpty());
    EXPECT_EQ(app.Bar().minimum(), 0);
    EXPECT_EQ(app.Bar().maximum(), 100);
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_EQ(ToolWidgets(tool).BitBtn1->text(), QStringLiteral("Отмена"));
}

TEST(Countdown, TheTimerRunsFromCreationHiddenOrShownUntilTheTerminateRequest) {
    // The plain fixture, because WatchRig stops this very timer in its constructor.
    AppFixture app;
    app.Start();
    TTool& tool = *app.tool;
    EXPECT_TRUE(app.beat().isActive());
    EXPECT_EQ(app.beat().interval(), 500);
    tool.ShowWindow();
    // Cancel hides the window but must leave the timer running, or a later show would stand still.
    ToolWidgets(tool).BitBtn1->click();
    EXPECT_TRUE(app.beat().isActive());
    app.core->Terminate();
    EXPECT_FALSE(app.beat().isActive()) << "no tick after the terminate request";
}

TEST(Countdown, LengthsMatchTheItemTexts) {
    const QStringList items{"2 минуты", "3минуты",  "4 минуты", "5 минуты", "6 минуты",
                            "7 минуты", "8 минуты", "9 минуты", "10 минуты"};
    WatchRig app;
    ASSERT_EQ(app.ui().ComboBox3->count(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(app.ui().ComboBox3->itemText(i), items[i]);
        // Item 0 is 2 minutes or 240 ticks, and item 8 is 10 minutes or 1200 ticks.
        const int minutes = i + 2;
        EXPECT_EQ(AdapterCountdown{i}.Ticks(), minutes * 120);
        app.core->SetCountdownChoice(i);
        // The length is taken over when a change is reported, so the choice has to be set before
        // this call.
        app.countdown().DeviceNodesChanged();
        EXPECT_EQ(app.Bar().maximum(), minutes * 120);
        EXPECT_EQ(app.Bar().value(), 0);
        // The end comes two ticks (one second) before the full length.
        EXPECT_EQ(app.Bar().format(), QStringLiteral("%1:59").arg(minutes - 1));
    }
    // Index -1 is a combo box with nothing selected. The index + 2 rule would make one minute of
    // it, so it needs its own answer of zero.
    EXPECT_EQ(AdapterCountdown{-1}.Ticks(), 0);
}

TEST(Countdown, TimeLeftIsShownAsMinutesAndSeconds) {
    struct Case {
        int position, maximum;
        const char* text;
    };
    // The seconds are the ticks left until the end, halved and rounded up: at 1 of 240 there are
    // 238 - 1 = 237 ticks left, which gives 119 s or "1:59". Past the end, and with a length of 0,
    // the result stays at "0:00" instead of going negative.
    const Case cases[] = {
        {0, 240, "1:59"},   {1, 240, "1:59"},   {2, 240, "1:58"},   {118, 240, "1:00"},
        {119, 240, "1:00"}, {120, 240, "0:59"}, {237, 240, "0:01"}, {238, 240, "0:00"},
        {240, 240, "0:00"}, {0, 1200, "9:59"},  {0, 0, "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "/" << c.maximum);
        EXPECT_EQ(TimeLeftText(c.position, c.maximum), QString::fromLatin1(c.text));
    }
}

TEST(Countdown, TheBarTextFollowsTheTicks) {
    WatchRig app;
    app.ChangeTo(1);
    ASSERT_TRUE(app.tool->isVisible());
    ASSERT_NE(app.tool->findChild<QProgressBar*>(QStringLiteral("ProgressBar1")), nullptr)
        << "built by the show";
    app.ToolTicks(120);
    EXPECT_EQ(app.Bar().value(), 120);
    // Of the 478 ticks to the end 358 are left, which is 179 s.
    EXPECT_EQ(app.Bar().format(), QStringLiteral("2:59"));
    EXPECT_EQ(app.Bar().text(), QStringLiteral("2:59"));
}

TEST(Countdown, FallToTheEndAsksTheRebootOnceAndEnds) {
    WatchRig app;
    app.ChangeTo(1);
    app.Tick();
    // Position 477, the last one before the end at 478.
    app.ToolTicks(kFourMinutes - 3);
    EXPECT_EQ(app.rebooter.calls, 0);
    EXPECT_FALSE(app.core->TerminateRequested());
    app.ToolTicks(1);
    EXPECT_EQ(app.Bar().value(), kFourMinutes - 2);
    EXPECT_EQ(app.rebooter.calls, 1);
    EXPECT_TRUE(app.core->TerminateRequested());
}

TEST(Countdown, AnyChangeWhileItRunsRestartsItFromZero) {
    WatchRig app;
    app.ChangeTo(1);
    app.ToolTicks(100);
    ASSERT_EQ(app.Bar().value(), 100);

    app.ChangeTo(1); // a USB stick, say
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_TRUE(app.tool->isVisible());

    app.ToolTicks(30);
    // The new choice has no effect on the running countdown by itself; the change reported next
    // picks it up.
    UserChooses(app.ui().ComboBox3, 0);
    app.ChangeTo(2); // the adapter back: no cancel, a restart with the choice of the moment
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_EQ(app.Bar().maximum(), 2 * 120);
    EXPECT_TRUE(app.tool->isVisible());

    app.ToolTicks(2 * 120 - 2);
    EXPECT_EQ(app.rebooter.calls, 1);
    EXPECT_TRUE(app.core->TerminateRequested());
}

TEST(Countdown, ANoticeWhileHiddenAlsoResetsThePosition) {
    WatchRig app;
    app.ChangeTo(1);
    app.ToolTicks(40);
    app.toolUi().BitBtn1->click();
    // The second notice finds the same single adapter. It puts the position back to zero but
    // doesn't bring the cancelled window up again.
    app.ChangeTo(1);
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_FALSE(app.tool->isVisible());
}

TEST(Countdown, StartUpPathTakesTheChosenLengthAndEnds) {
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "reboot accepted" : "reboot refused");
        WatchOptions o;
        o.atBoot = true;
        // One adapter against the saved two, so the loss is already pending when the program
        // starts, with no change reported.
        WatchRig app(o, 1);
        app.rebooter.accept = accepted;
        ASSERT_TRUE(app.state().AdapterLossPending());
        app.ToolTicks(5);
        EXPECT_EQ(app.Bar().value(), 0) << "hidden: no step";

        // This step shows the window for the pending loss. No device change has set a length yet,
        // so the show has to do it, or the bar would run to its default maximum.
        app.Tick();
        ASSERT_TRUE(app.tool->isVisible());
        EXPECT_TRUE(app.countdown().LengthSet());
        EXPECT_EQ(app.Bar().maximum(), kFourMinutes) << "not the bar's default 100";
        EXPECT_EQ(app.Bar().format(), QStringLiteral("3:59"));
        EXPECT_EQ(app.toolUi().StaticText1->text(),
                  QStringLiteral("Программная перезагрузка через 4 минуты"));

        app.ToolTicks(kFourMinutes - 3);
        EXPECT_EQ(app.rebooter.calls, 0);
        EXPECT_FALSE(app.core->TerminateRequested());
        app.ToolTicks(1);
        EXPECT_EQ(app.rebooter.calls, 1);
        EXPECT_TRUE(app.core->TerminateRequested()) << "the program ends either way";
        EXPECT_TRUE(app.dialogs.errors.isEmpty()) << "a refusal shows nothing";
        // Ticks after the end must not ask for the reboot again, even when it was refused.
        app.ToolTicks(5);
        EXPECT_EQ(app.rebooter.calls, 1);
    }
}

TEST(Countdown, ALaterShowKeepsTheLengthAStartUpShowGaveIt) {
    WatchOptions o;
    o.atBoot = true;
    WatchRig app(o, 1);
    app.Tick();
    app.ToolTicks(10);
    app.toolUi().BitBtn1->click();
    UserChooses(app.ui().ComboBox3, 0);
    // Shown without a new notice, so neither the 2-minute choice nor a zero position is taken
    // over: the bar stays at 10 of 480.
    app.tool->ShowWindow();
    EXPECT_EQ(app.Bar().maximum(), kFourMinutes);
    EXPECT_EQ(app.Bar().value(), 10);
}

TEST(Countdown, WithNeitherRebootBoxItStandsStillAndNeverEnds) {
    WatchOptions o;
    o.reboot = false;
    o.useHg = false;
    WatchRig app(o);
    app.ChangeTo(1);
    ASSERT_TRUE(app.tool->isVisible());
    // Three full lengths, so an end that merely came late would show as well.
    app.ToolTicks(3 * kFourMinutes);
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_FALSE(app.core->TerminateRequested());
    EXPECT_EQ(app.rebooter.calls, 0);
    EXPECT_TRUE(app.toolUi().StaticText1->text().isEmpty());
}

TEST(Countdown, OnlyTheHgBoxRaisesKeepOnAndEndsWithoutAReboot) {
    struct Case {
        bool device;
        bool keepOn;
    };
    // Keep-on needs a device: without one the countdown still ends, but the flag stays down.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.device ? "device attached" : "no device");
        WatchOptions o;
        o.reboot = false;
        o.useHg = true;
        WatchRig app(o, 2, c.device);
        app.Tick();
        app.ChangeTo(1);
        ASSERT_TRUE(app.tool->isVisible());
        EXPECT_EQ(app.toolUi().StaticText2->isVisible(), c.device);
        EXPECT_TRUE(app.toolUi().StaticText1->text().isEmpty());

        // Position 459, one tick before keep-on is raised at 460, which is 20 ticks short of the
        // maximum.
        app.ToolTicks(kFourMinutes - 21);
        app.Tick();
        EXPECT_FALSE(app.state().KeepComputerOn());
        // Without a device there is no heartbeat to read, and at() on the empty list would throw.
        if (c.device) {
            EXPECT_EQ(app.LastHeartbeat().at(2), 0);
            EXPECT_EQ(app.LastHeartbeat().at(3), 0);
        }
        app.ToolTicks(1);
        EXPECT_EQ(app.state().KeepComputerOn(), c.keepOn);
        // The flag reaches the device with the next heartbeat, so a step is needed before bytes 2
        // and 3 can read 20.
        app.Tick();
        if (c.device) {
            EXPECT_EQ(app.LastHeartbeat().at(2), 20);
            EXPECT_EQ(app.LastHeartbeat().at(3), 20);
        }

        // From 460 to 477, again one tick before the end.
        app.ToolTicks(17);
        EXPECT_FALSE(app.core->TerminateRequested());
        app.ToolTicks(1);
        EXPECT_TRUE(app.core->TerminateRequested());
        EXPECT_EQ(app.rebooter.calls, 0);
    }
}

TEST(Countdown, TheDeviceLineFollowsTheBoxesOnlyWithADevice) {
    struct Case {
        bool deviceReady, reboot, useHg, before, shown;
    };
    // With a device the line shows if either box is set. Without one it keeps the state it had
    // before the show, which is why the last two rows differ in their start value.
    const Case cases[] = {
        {true, true, false, false, true},  {true, false, true, false, true},
        {true, false, false, true, false}, {false, true, true, false, false},
        {false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deviceReady << c.reboot << c.useHg << c.before);
        WatchOptions o;
        o.reboot = c.reboot;
        o.useHg = c.useHg;
        WatchRig app(o);
        app.state().SetDeviceReady(c.deviceReady);
        app.toolUi().StaticText2->setVisible(c.before);
        app.tool->ShowWindow();
        EXPECT_EQ(app.toolUi().StaticText2->isVisible(), c.shown);
    }
}

TEST(Countdown, ShowHandlerRunsOnARealShowOnly) {
    WatchRig app;
    app.tool->ShowWindow();
    const QString caption = QStringLiteral("Программная перезагрузка через 4 минуты");
    ASSERT_EQ(app.toolUi().StaticText1->text(), caption);
    UserChooses(app.ui().ComboBox3, 0);
    app.tool->ShowWindow(); // already shown: brought to the front only
    EXPECT_EQ(app.toolUi().StaticText1->text(), caption);
    app.tool->hide();
    app.tool->ShowWindow();
    EXPECT_EQ(app.toolUi().StaticText1->text(),
              QStringLiteral("Программная перезагрузка через 2 минуты"));
}

TEST(Countdown, CancelEscAndTheCloseBoxHideAndKeepThePosition) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*cancel)(TTool&);
    };
    const Case cases[] = {
        {"Cancel", [](TTool& t) { ToolWidgets(t).BitBtn1->click(); }},
        {"Esc", [](TTool& t) { QTest::keyClick(ToolWidgets(t).BitBtn1, Qt::Key_Escape); }},
        {"close box", [](TTool& t) { t.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchOptions o;
        o.useHg = true;
        WatchRig app(o, 2, true);
        app.ChangeTo(1);
        app.Tick();
        // Position 460, where keep-on is raised; five more ticks make 465, the position that
        // cancelling has to keep.
        app.ToolTicks(kFourMinutes - 20);
        ASSERT_TRUE(app.state().KeepComputerOn());
        app.ToolTicks(5);

        c.cancel(*app.tool);

        EXPECT_FALSE(app.tool->isVisible());
        EXPECT_EQ(app.Bar().value(), kFourMinutes - 15);
        EXPECT_EQ(app.Bar().maximum(), kFourMinutes);
        EXPECT_TRUE(app.state().KeepComputerOn());
        // Cancelling doesn't accept the loss: the saved count stays at two and is not lowered to
        // the one adapter present.
        EXPECT_EQ(app.state().SavedAdapterCount(), 2);
        app.ToolTicks(50);
        EXPECT_EQ(app.Bar().value(), kFourMinutes - 15) << "hidden: no step";
        EXPECT_FALSE(app.core->TerminateRequested());

        // A later show goes on from the kept position.
        app.state().SetAdapterLossPending(true);
        app.Tick();
        ASSERT_TRUE(app.tool->isVisible());
        app.ToolTicks(1);
        EXPECT_EQ(app.Bar().value(), kFourMinutes - 14);
        // 466 + 12 = 478, the end, reached without starting over.
        app.ToolTicks(12);
        EXPECT_TRUE(app.core->TerminateRequested());
        EXPECT_EQ(app.rebooter.calls, 1);
    }
}

TEST(Countdown, ClearingTheWatchWhileShownDoesNotStopIt) {
    WatchRig app;
    app.ChangeTo(1);
    // Clearing the box stops the watching, not a countdown that is already on screen.
    app.ui().CheckBox5->click();
    ASSERT_FALSE(app.options().watchAdapters);
    app.ToolTicks(kFourMinutes - 2);
    EXPECT_TRUE(app.core->TerminateRequested());
}
