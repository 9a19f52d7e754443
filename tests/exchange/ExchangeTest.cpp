/*
 * Runs the exchange with the watchdog through the whole program: the scheduler's requests and
 * heartbeats, the commands sent by the window's controls, the decoding of replies, the ways the
 * program ends, and saving the reset list. Input goes in as reports from a fake device or as
 * clicks on the controls. The results are read from the recorded writes, the controls, the fake
 * dialogs and the settings file. Most tests start from Attached, which has already sent its first
 * requests, so what they find in Sent() was caused by the test itself.
 */
#include "support/AppFixture.h"

#include "core/Core.h"
#include "window/DevReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
using Cmd = std::vector<int>;
// In these commands the first three values tell the two requests, the sound commands, the exit
// notice and the clearing apart; the rest are zero.
const Cmd kRequestSettings{90, 95, 70, 0, 0, 0, 0, 0, 0};
const Cmd kRequestStatistics{100, 105, 100, 0, 0, 0, 0, 0, 0};
// After 19, 47 come two values for the keep-on flag, 0 0 or 20 20, then year without the century,
// month, day, hour and minute: 24 3 15 10 42 is 15 March 2024, 10:42, the fixture's clock.
const Cmd kHeartbeat{19, 47, 0, 0, 24, 3, 15, 10, 42};
const Cmd kHeartbeatKeepOn{19, 47, 20, 20, 24, 3, 15, 10, 42};
const Cmd kSoundOn{50, 55, 60, 0, 0, 0, 0, 0, 0};
const Cmd kSoundOff{70, 65, 80, 0, 0, 0, 0, 0, 0};
// Starts like a heartbeat but has zeros in place of the date and time, so a test must compare all
// nine values to tell the two apart.
const Cmd kShutdownNotice{19, 47, 0, 0, 0, 0, 0, 0, 0};
const Cmd kExitNotice{60, 65, 60, 0, 0, 0, 0, 0, 0};
const Cmd kClearStatistics{80, 85, 80, 0, 0, 0, 0, 0, 0};

// A program with one watchdog attached and its first tick done.
struct Attached : AppFixture {
    int dog = -1;
    explicit Attached(const QByteArray& ini = {}) {
        // Written before Start(), because the program reads its settings while starting.
        if (!ini.isEmpty()) {
            WriteIni(ini);
        }
        dog = hid.Plug(QStringLiteral("HID HANGGUARD"));
        Start();
        Tick();
        // Drops the two requests and the heartbeat of the first tick, so that Sent() begins empty.
        hid.writes.clear();
    }
    std::vector<Cmd> Sent() const { return Commands(dog); }
    void Reply(std::initializer_list<int> data) { hid.Deliver(dog, 0, Report(data)); }
};
} // namespace

// Discovery leaves both requests due and the timer at 10 ms. One tick sends them ahead of the
// heartbeat and sets the timer back to 500, and the next tick adds a single heartbeat, the fourth
// command.
TEST(Scheduler, FirstTickSendsBothRequestsAndAHeartbeatThenOnlyHeartbeats) {
    AppFixture app;
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    ASSERT_EQ(app.device().Timer1().interval(), 10);
    app.Tick();
    EXPECT_EQ(app.Commands(dog),
              (std::vector<Cmd>{kRequestSettings, kRequestStatistics, kHeartbeat}));
    EXPECT_EQ(app.device().Timer1().interval(), 500);
    app.Tick();
    EXPECT_EQ(app.Commands(dog).size(), 4u);
    EXPECT_EQ(app.Commands(dog).back(), kHeartbeat);
}

TEST(Scheduler, SettingTheSameIntervalDoesNotRestartTheTimer) {
    AppFixture app;
    app.Start();
    ASSERT_TRUE(app.device().Timer1().isActive());
    const int before = app.device().Timer1().remainingTime();
    QTest::qWait(50);
    // With no device the timer already runs at 500 ms. Had this call restarted it, the time left
    // would have jumped back up to about 500 instead of being some 50 ms shorter than before.
    app.device().SetTimer1Interval(500);
    EXPECT_LT(app.device().Timer1().remainingTime(), before) << "the running period was restarted";
    EXPECT_EQ(app.device().Timer1().timerType(), Qt::PreciseTimer);
}

TEST(Scheduler, BackAt500MsItTicksInTheCountdownsWakeHeartbeatFirst) {
    AppFixture app;
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    BeatTimer& scheduler = app.device().Timer1();
    ASSERT_TRUE(scheduler.OwnWake()) << "the 10 ms tick runs on a timer of its own";
    app.Tick();
    ASSERT_EQ(app.device().Timer1().interval(), 500);
    EXPECT_TRUE(app.device().Timer1().isActive());
    EXPECT_FALSE(scheduler.OwnWake()) << "a second wake every half second";

    // What the countdown's tick finds already sent: the heartbeat of the same wake.
    std::vector<size_t> sentAtCountdownTick;
    // Notes how many commands had gone out when the countdown ticked. Three were sent by the first
    // tick, so 4, 5, 6 means the heartbeat of that beat came first; the other order would give 3,
    // 4, 5.
    QObject::connect(&app.countdown(), &Countdown::TickedWithoutReboot,
                     [&] { sentAtCountdownTick.push_back(app.Commands(dog).size()); });
    for (int beat = 1; beat <= 3; ++beat) {
        // Raises the beat's signal directly, so the handlers have run when the call returns and no
        // real time passes.
        QMetaObject::invokeMethod(&app.beat(), "timeout", Qt::DirectConnection);
        EXPECT_EQ(app.Commands(dog).size(), 3u + beat);
        EXPECT_EQ(app.Commands(dog).back(), kHeartbeat);
    }
    EXPECT_EQ(sentAtCountdownTick, (std::vector<size_t>{4, 5, 6}));
}

TEST(Scheduler, TheHeartbeatAfterTheRequestsComesAFullPeriodLaterWhateverTheBeatsPhase) {
    AppFixture app;
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    // Ages the beat without letting it tick: its next tick is then at most 200 ms away.
    QTest::qSleep(300);
    QElapsedTimer sinceTick;
    sinceTick.start();
    app.Tick();
    ASSERT_EQ(app.Commands(dog).size(), 3u);
    ASSERT_TRUE(app.device().Timer1().OnBeat());
    // A full period from the tick: what is left is the period less the time since, however long
    // a busy machine took to get here (the old phase would leave at most 200 ms).
    const int countdownBefore = app.beat().remainingTime();
    // Time passes between the calls, so the heartbeat's time left is read between two readings of
    // the beat's. If both hang on the same wake, it can be no more than the first and no less than
    // the second.
    const int heartbeat = app.device().Timer1().remainingTime();
    const int countdownAfter = app.beat().remainingTime();
    // The 1 allows for rounding to whole milliseconds. If 3 ms have passed since the tick, at
    // least 496 must be left.
    EXPECT_GE(heartbeat, 500 - sinceTick.elapsed() - 1);
    EXPECT_LE(heartbeat, 500);
    // Read between two readings of the countdown's: one wake if it lies between them.
    EXPECT_LE(heartbeat, countdownBefore)
        << "the heartbeat and the countdown's tick are to share one wake";
    EXPECT_GE(heartbeat, countdownAfter)
        << "the heartbeat and the countdown's tick are to share one wake";
}

TEST(Scheduler, ThePingTimerTicksEverySixthBeatWithNoWakeOfItsOwn) {
    AppFixture app;
    app.Start();
    BeatTimer& ping = app.main->TimerPing;
    // No host can be chosen before the ping page is first shown: the timer starts with it.
    EXPECT_FALSE(ping.isActive());
    app.main->BuildPages();
    ASSERT_EQ(ping.interval(), 3000);
    EXPECT_TRUE(ping.OnBeat());
    EXPECT_FALSE(ping.OwnWake()) << "a wake of its own every 3 s";
    int ticks = 0;
    QObject::connect(&ping, &BeatTimer::timeout, [&] { ++ticks; });
    for (int beat = 1; beat <= 12; ++beat) {
        QMetaObject::invokeMethod(&app.beat(), "timeout", Qt::DirectConnection);
    }
    // 3000 / 500 is 6, so twelve beats give ticks at the sixth and the twelfth.
    EXPECT_EQ(ticks, 2);
    // The end stops it, though the beat's own stop would leave it armed.
    app.core->Terminate();
    EXPECT_FALSE(ping.isActive());
}

TEST(Scheduler, HeartbeatCarriesTheClockOfTheMomentAndTheKeepOnFlag) {
    Attached app;
    app.clock.now = QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59));
    app.ui().CheckBox44->setChecked(true);
    app.Tick();
    // The year 2031 goes out as 31 and the seconds are dropped. The ticked box turns the two flag
    // values into 20 20.
    EXPECT_EQ(app.Sent().back(), (Cmd{19, 47, 20, 20, 31, 12, 31, 23, 59}));
}

TEST(Senders, NothingAtAllIsSentWithoutADevice) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    app.Tick();
    ui.CheckBox3->setChecked(true);
    ui.CheckBox3->setChecked(false);
    ui.ComboBox2->setCurrentIndex(3);
    // Changing the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it to reach the handler.
    emit ui.ComboBox2->activated(3);
    ui.BitBtn2->click();
    EXPECT_EQ(app.dialogs.questions.size(), 1u) << "the delete question is still asked";
    app.main->N6Click();
    app.core->CloseNotice();
    app.core->SessionEnding();
    // Checks the writes to all devices, after a tick, the sound box, the countdown choice, the
    // clearing of statistics, the tray's close and both kinds of ending.
    EXPECT_TRUE(app.hid.writes.empty());
}

TEST(Senders, SoundBoxAndCountdownChoice) {
    Attached app;
    auto& ui = app.ui();
    ui.CheckBox3->setChecked(true);
    ui.CheckBox3->setChecked(false);
    ui.ComboBox2->setCurrentIndex(2);
    emit ui.ComboBox2->activated(2);
    ui.ComboBox2->setCurrentIndex(5); // from code: no change handler
    // The chosen index 2 travels as the fourth value. The change to 5 adds no command, since only
    // a choice by the user is sent on, whereas the check box sends even when it is set from code.
    EXPECT_EQ(app.Sent(),
              (std::vector<Cmd>{kSoundOn, kSoundOff, Cmd{110, 120, 110, 2, 0, 0, 0, 0, 0}}));
}

TEST(Replies, SettingsReplyTicksSoundOnceAndSelectsTheCountdownSilently) {
    Attached app;
    auto& ui = app.ui();
    // After the leading 0 and the signature 90, 95, 90 come sound 1, countdown index 4 and version
    // 3. Index 4 selects the entry for 5 minutes.
    app.Reply({0, 90, 95, 90, 1, 4, 3});
    EXPECT_TRUE(ui.CheckBox3->isChecked());
    EXPECT_EQ(ui.ComboBox2->currentText(), QStringLiteral("5 мин перед перезагрузкой"));
    EXPECT_EQ(ui.dxWinXPBar1->Caption(), QStringLiteral("Ханг Гард версия 3"));
    // Ticking the box from the reply runs the same handler as a click, so one sound command goes
    // back. On the second reply the box is already ticked, nothing changes and nothing is sent.
    EXPECT_EQ(app.Sent(), (std::vector<Cmd>{kSoundOn}));
    app.Reply({0, 90, 95, 90, 1, 4, 3});
    EXPECT_EQ(app.Sent().size(), 1u) << "the same reply again sends nothing";
    EXPECT_EQ(ui.HistoryListBox->count(), 2);
    EXPECT_EQ(ui.HistoryListBox->currentRow(), 1);
    EXPECT_EQ(ui.HistoryListBox->item(1)->text(), QStringLiteral("R 00  00 5A 5F 5A 01 04 03 "));
}

TEST(Replies, SettingsReplyNeverUnticksAndOddIndexesSelectNothing) {
    Attached app;
    auto& ui = app.ui();
    ui.CheckBox3->setChecked(true);
    // Ticking the box above sent a sound command, which would spoil the check at the end that the
    // replies cause none.
    app.hid.writes.clear();
    struct Case {
        int sound, index;
        int expectedIndex;
    } cases[] = {{0, 255, 0}, {2, 9, 9}, {0, 10, -1}, {0, 200, -1}};
    // The cases run on one program, so each starts from the selection the last one left: 255
    // selects the first entry, 9 the last, and 10 then has to clear the selection to -1. Sound 0
    // or 2 leaves the box ticked.
    for (const auto& c : cases) {
        app.Reply({0, 90, 95, 90, c.sound, c.index, 1});
        EXPECT_TRUE(ui.CheckBox3->isChecked());
        EXPECT_EQ(ui.ComboBox2->currentIndex(), c.expectedIndex) << c.index;
    }
    EXPECT_TRUE(app.Sent().empty());
}

TEST(Replies, StatisticsRecordsAndTheirClearing) {
    Attached app;
    auto& ui = app.ui();
    app.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
    app.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
    ASSERT_EQ(ui.TimeListBox->count(), 2) << "a record that arrives twice is listed twice";
    EXPECT_EQ(ui.TimeListBox->item(0)->text(), QStringLiteral("21г./март/15 дата /10 ч.42мин."));
    EXPECT_FALSE(ui.BitBtn2->isHidden());

    app.dialogs.answer = true;
    ui.BitBtn2->click();
    ASSERT_EQ(app.dialogs.questions.size(), 1u);
    EXPECT_EQ(app.dialogs.questions[0].text, QStringLiteral("Удалить статистику перезагрузок?"));
    EXPECT_EQ(app.dialogs.questions[0].caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(app.Sent(), (std::vector<Cmd>{kClearStatistics}));
    // Clearing goes in two steps: the list empties as soon as the command is sent, but the button
    // is hidden only by the device's reply 80, 85, 80.
    EXPECT_EQ(ui.TimeListBox->count(), 0) << "emptied at once";
    EXPECT_FALSE(ui.BitBtn2->isHidden()) << "the button waits for the device";
    app.Reply({0, 80, 85, 80});
    EXPECT_TRUE(ui.BitBtn2->isHidden());
}

TEST(Replies, DeleteAnsweredNoSendsNothing) {
    Attached app;
    app.dialogs.answer = false;
    app.ui().TimeListBox->addItem(QStringLiteral("x"));
    app.ui().BitBtn2->setVisible(true);
    app.ui().BitBtn2->click();
    EXPECT_TRUE(app.Sent().empty());
    EXPECT_EQ(app.ui().TimeListBox->count(), 1);
}

TEST(Replies, KeepOnReleasedUnticksAndWritesFalse) {
    Attached app("[HG_COMMUNICATION]\nCheckboxVal=1\n");
    ASSERT_TRUE(app.ui().CheckBox44->isChecked());
    app.Tick();
    // Shows the flag really going out as 20 20 first, so that the plain heartbeat after the reply
    // is a change made by the reply.
    EXPECT_EQ(app.Sent().back(), kHeartbeatKeepOn);
    app.Reply({0, 165, 80, 165});
    EXPECT_FALSE(app.ui().CheckBox44->isChecked());
    EXPECT_FALSE(app.state().KeepComputerOn());
    EXPECT_EQ(app.ReadIni(), QByteArray("[HG_COMMUNICATION]\nCheckboxVal=0\n"));
    app.Tick();
    EXPECT_EQ(app.Sent().back(), kHeartbeat);
    // Already unticked: nothing happens.
    const QByteArray ini = app.ReadIni();
    app.Reply({0, 165, 80, 165});
    EXPECT_EQ(app.ReadIni(), ini);
}

TEST(Replies, UnknownSignaturesAndForeignDevicesAreNotDecoded) {
    Attached app;
    auto& ui = app.ui();
    app.Reply({0, 1, 2, 3, 4});
    EXPECT_EQ(ui.HistoryListBox->count(), 1) << "logged though not decoded";
    const int other = app.hid.Plug(QStringLiteral("HID Other"));
    app.hid.Announce();
    // An object of the other product never gets checked out, so hand one in directly.
    FakeHidController::Device stranger(app.hid, other);
    const auto before = app.state().LastInputReport();
    // 95, 80, 95 is the close request, which ends the program when it comes from a watchdog. Here
    // it must neither end it nor replace the last report kept.
    emit app.hid.DeviceData(&stranger, 0, Report({0, 95, 80, 95}));
    EXPECT_EQ(app.state().LastInputReport(), before);
    EXPECT_FALSE(app.core->TerminateRequested());
}

TEST(Replies, ShortAndLongReportsAreSafe) {
    Attached app;
    app.Reply({});
    app.Reply({7});
    // Far longer than the 64 bytes of the other reports, and filled with 0x64, which matches only
    // the first byte of the statistics signature. The log line still holds it in full: 6
    // characters of prefix and 3 for each byte, 1206 in all.
    QByteArray big(400, '\x64');
    app.hid.Deliver(app.dog, 3, big);
    EXPECT_EQ(app.ui().HistoryListBox->count(), 3);
    EXPECT_EQ(app.ui().HistoryListBox->item(0)->text(), QStringLiteral("R 00  "));
    EXPECT_EQ(app.ui().HistoryListBox->item(2)->text().size(), 6 + 400 * 3);
}

TEST(Replies, HexListKeepsItsNewestLinesOnly) {
    Attached app;
    QListWidget* history = app.ui().HistoryListBox;
    // Five more than the list holds, so the reports numbered 0 to 4 must be gone at the end and
    // number 5 is on top.
    const int fed = TMainForm::HistoryLines + 5;
    for (int i = 0; i < fed; ++i) {
        app.Reply({i & 0xFF, i >> 8}); // no reply of the protocol: only its hex line
        ASSERT_LE(history->count(), TMainForm::HistoryLines);
    }
    ASSERT_EQ(history->count(), TMainForm::HistoryLines);
    // Gives the expected text for report i, low byte first. For 300 that is 44 and 1, so "R 00  2C
    // 01 ". Using both bytes keeps the lines distinct beyond 256.
    const auto line = [](int i) {
        return QStringLiteral("R 00  %1 %2 ")
            .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
            .arg(i >> 8, 2, 16, QLatin1Char('0'))
            .toUpper();
    };
    EXPECT_EQ(history->item(0)->text(), line(5)) << "the oldest lines go first";
    EXPECT_EQ(history->item(TMainForm::HistoryLines - 1)->text(), line(fed - 1));
    EXPECT_EQ(history->currentRow(), TMainForm::HistoryLines - 1);
}

TEST(Ending, CloseRequestSendsTheShutdownNoticeUnderItsConditions) {
    struct Case {
        bool checkBox7, keepOn;
        bool notice;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    // The notice needs CheckBox7 ticked and the keep-on box clear. The program ends in all three
    // cases, and the timer stops, since a later heartbeat would tell the watchdog that the program
    // still runs.
    for (const auto& c : cases) {
        Attached app;
        UserTicks(app.ui().CheckBox7, c.checkBox7);
        app.ui().CheckBox44->setChecked(c.keepOn);
        app.Reply({0, 95, 80, 95});
        EXPECT_TRUE(app.core->TerminateRequested());
        EXPECT_EQ(app.Sent(), c.notice ? std::vector<Cmd>{kShutdownNotice} : std::vector<Cmd>{});
        EXPECT_FALSE(app.device().Timer1().isActive()) << "no heartbeat after the end";
    }
}

// The window hidden to the tray (by the window manager's close, or before it was ever shown at a
// hidden start), the watchdog's CloseRequest still ends the program by its rules.
TEST(Ending, CloseRequestEndsAlsoWhileTheWindowIsHidden) {
    for (const bool everShown : {true, false}) {
        SCOPED_TRACE(everShown ? "hidden after a close from outside" : "never shown");
        Attached app;
        UserTicks(app.ui().CheckBox7, true);
        if (everShown) {
            app.main->close();
            QCoreApplication::processEvents();
            ASSERT_FALSE(app.core->TerminateRequested()) << "a close from outside only hides";
        } else {
            // The second way into the hidden state, without a close event. Both must end the same
            // way on the request below.
            app.main->HideToTray();
        }
        ASSERT_FALSE(app.main->isVisible());
        app.Reply({0, 95, 80, 95});
        EXPECT_TRUE(app.core->TerminateRequested());
        EXPECT_EQ(app.Sent(), std::vector<Cmd>{kShutdownNotice});
    }
}

TEST(Ending, SessionEndNeedsBothBoxes) {
    struct Case {
        bool jv3, cb7;
        bool notice;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    // The session's end sends the notice only with both boxes ticked, but it ends the program in
    // each case and lets the session go exactly once.
    for (const auto& c : cases) {
        Attached app;
        UserTicks(app.ui().JvXPCheckbox3, c.jv3);
        UserTicks(app.ui().CheckBox7, c.cb7);
        app.sessionEnd.End();
        EXPECT_EQ(app.Sent(), c.notice ? std::vector<Cmd>{kShutdownNotice} : std::vector<Cmd>{});
        EXPECT_TRUE(app.core->TerminateRequested());
        EXPECT_EQ(app.sessionEnd.releases, 1);
    }
}

TEST(Ending, TrayCloseQuestions) {
    {
        Attached app;
        // After a No the program has to go on as before, so the next tick must still send its
        // heartbeat, with no exit notice ahead of it.
        app.dialogs.answer = false;
        app.main->N6Click();
        EXPECT_EQ(app.dialogs.questions.back().text,
                  QStringLiteral("Закрыть программу и отключить автоперезагрущик?."));
        EXPECT_FALSE(app.core->TerminateRequested());
        app.Tick();
        EXPECT_EQ(app.Sent(), (std::vector<Cmd>{kHeartbeat})) << "the heartbeat goes on";
    }
    {
        Attached app;
        // Ticked on purpose: with this box a close request would send the shutdown notice. Closing
        // from the tray sends the exit notice instead, and the two must not both go out.
        app.ui().CheckBox7->setChecked(true);
        app.main->N6Click();
        EXPECT_EQ(app.Sent(), (std::vector<Cmd>{kExitNotice}))
            << "ExitNotice and no ShutdownNotice";
        EXPECT_TRUE(app.core->TerminateRequested());
    }
    {
        // With no device attached the question leaves out the part about switching off the
        // watchdog.
        AppFixture app;
        app.Start();
        app.main->N6Click();
        EXPECT_EQ(app.dialogs.questions.back().text, QStringLiteral("Закрыть программу?"));
        EXPECT_TRUE(app.core->TerminateRequested());
    }
}

TEST(Ending, DeviceGoneWhileTheQuestionIsOpenSendsNothingAfterYes) {
    Attached app;
    // Runs while the question is open, so the device is lost between the question and the Yes. The
    // sender has to look for the device after the answer; a pointer taken before it would be out
    // of date.
    app.dialogs.whileOpen = [&] {
        app.hid.Unplug(app.dog);
        app.hid.Announce();
    };
    app.main->N6Click();
    EXPECT_TRUE(app.Sent().empty());
    EXPECT_TRUE(app.core->TerminateRequested());

    // A second program, as the first has ended. It checks the same loss of the device under the
    // question about deleting the statistics.
    Attached again;
    again.ui().TimeListBox->addItem(QStringLiteral("x"));
    again.dialogs.whileOpen = [&] {
        again.hid.Unplug(again.dog);
        again.hid.Announce();
    };
    again.ui().BitBtn2->setVisible(true);
    again.ui().BitBtn2->click();
    EXPECT_TRUE(again.Sent().empty());
}

TEST(SaveList, WritesLinesWithCrLfAndAnEmptyListGivesAnEmptyFile) {
    Attached app;
    const QString name = app.dir.path() + QStringLiteral("/stat");
    app.dialogs.saveName = name;
    app.ui().BitBtn3->click();
    ASSERT_TRUE(QFileInfo::exists(name)) << "taken as typed: no extension added";
    // An empty list is still saved, as a file of zero bytes, and not refused.
    EXPECT_EQ(QFileInfo(name).size(), 0);

    app.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
    app.Reply({0, 100, 105, 100, 0, 24, 12, 1, 0, 5});
    app.ui().BitBtn3->click();
    QFile f(name);
    // Opened without the Text flag, so the CR LF pairs reach the comparison unchanged.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(f.readAll()),
        QStringLiteral("21г./март/15 дата /10 ч.42мин.\r\n24г./декабрь/1 дата /0 ч.5мин.\r\n"));
}

TEST(SaveList, CancelAndUnwritableTargets) {
    Attached app;
    app.ui().TimeListBox->addItem(QStringLiteral("x"));
    // No name stands for a cancelled dialog, which must pass without an error message.
    app.dialogs.saveName.clear();
    app.ui().BitBtn3->click();
    EXPECT_TRUE(app.dialogs.errors.isEmpty());

    // The folders do not exist, so the file cannot be opened. The one error must name the path,
    // and the list must keep its line so that the user can save again elsewhere.
    app.dialogs.saveName = app.dir.path() + QStringLiteral("/missing/folder/file.txt");
    app.ui().BitBtn3->click();
    ASSERT_EQ(app.dialogs.errors.size(), 1);
    EXPECT_TRUE(app.dialogs.errors[0].contains(app.dialogs.saveName));
    EXPECT_EQ(app.ui().TimeListBox->count(), 1);
}
