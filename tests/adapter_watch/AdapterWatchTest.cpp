/*
 * Checks how the program reacts when the number of display adapters changes, with the adapters,
 * clock, dialogs and settings folder under the test's control through a WatchRig. The rig takes
 * the options and the present count, so the start-up check has already run when a test's first
 * expectation is reached. ChangeTo then brings in a new adapter count and Tick runs a main tick.
 * The two stay separate because a loss can show the countdown at once or wait as a pending flag
 * for the tick. Results are read from the widgets, the state and the ini file.
 */
#include "WatchRig.h"

#include "window/Navigation.h"

#include <QLocale>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The entry name is the same for the settings read here; the section tells them apart, so a test
// that checks the wrong section would read another setting's value.
const QString kKey = QStringLiteral("CheckboxVal");

// The adapter tree as "class: device, device" lines, with whether every node is expanded.
QStringList TreeLines(QTreeWidget& tree, bool* allExpanded) {
    // An empty tree gives no lines and leaves allExpanded true, so the flag means something only
    // together with a check of the lines.
    QStringList lines;
    *allExpanded = true;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* cls = tree.topLevelItem(i);
        QStringList devices;
        for (int j = 0; j < cls->childCount(); ++j) {
            // Only the class nodes count towards allExpanded; the devices below them are listed
            // but not asked.
            devices << cls->child(j)->text(0);
        }
        *allExpanded = *allExpanded && cls->isExpanded();
        lines << cls->text(0) + QStringLiteral(": ") + devices.join(QStringLiteral(", "));
    }
    return lines;
}
} // namespace

TEST(DeviceNodeChange, FallBelowTheBaselineShowsTheCountdownAtOnce) {
    WatchRig app;
    auto& ui = app.ui();
    // The rig starts with as many adapters as the baseline, 2, so the save button is off and the
    // window hidden. Without these checks the expectations below could hold before anything
    // changed.
    ASSERT_EQ(app.state().AdapterCount(), 2);
    ASSERT_FALSE(ui.BitBtn5->isEnabled());
    ASSERT_FALSE(app.tool->isVisible());

    // No Tick follows until the end of the test, so what is expected up to there must come from
    // the change itself.
    app.ChangeTo(1);

    EXPECT_TRUE(app.tool->isVisible()) << "shown at once, not at the next main tick";
    EXPECT_TRUE(ui.BitBtn5->isEnabled());
    // The flag is still set although the window is already shown: showing it on a change doesn't
    // use the flag up.
    EXPECT_TRUE(app.state().AdapterLossPending());
    EXPECT_EQ(app.state().AdapterCount(), 1);
    EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Найдено 1"));
    bool expanded = false;
    EXPECT_EQ(TreeLines(*ui.DeviceTreeView, &expanded), QStringList{"Видеоадаптеры: GPU 0"});
    EXPECT_TRUE(expanded);
    // "4 минуты" from position 0, after the window's own notice.
    EXPECT_EQ(app.Bar().maximum(), 4 * 120);
    EXPECT_EQ(app.Bar().value(), 0);
    EXPECT_EQ(app.toolUi().StaticText1->text(),
              QStringLiteral("Программная перезагрузка через 4 минуты"));

    // The tick must clear the flag without hiding the window or needing a second loss.
    app.Tick();
    EXPECT_FALSE(app.state().AdapterLossPending()) << "the main tick takes the pending flag";
    EXPECT_TRUE(app.tool->isVisible());
}

TEST(DeviceNodeChange, WithoutAnArmedWatchOnlyTheTreeAndCaptionChange) {
    struct Case {
        const char* name;
        WatchOptions options;
        bool bitBtn5AfterStart; // the start-up check's own doing
    };
    WatchOptions off;
    off.watch = false;
    WatchOptions noBaseline;
    noBaseline.baseline = 0;
    noBaseline.date.clear();
    WatchOptions noChoice;
    // An index this case counts as no countdown chosen; the start-up cases use -1 for the same.
    noChoice.choice = 9;
    // At the start 2 adapters are present. That differs from the baseline only in the "no
    // baseline" case (2 against 0), so only there is the button already enabled.
    for (const Case& c : {Case{"watch off", off, false}, Case{"no baseline", noBaseline, true},
                          Case{"no choice", noChoice, false}}) {
        SCOPED_TRACE(c.name);
        WatchRig app(c.options);
        auto& ui = app.ui();
        ASSERT_EQ(ui.BitBtn5->isEnabled(), c.bitBtn5AfterStart);

        // The same fall from 2 to 1 that starts the countdown in the test above. The tick after it
        // would bring up the window if the change had left a pending loss.
        app.ChangeTo(1);
        app.Tick();

        EXPECT_FALSE(app.tool->isVisible());
        EXPECT_FALSE(app.state().AdapterLossPending());
        // With the watch off or no choice, 1 now differs from the baseline 2, yet the button stays
        // off: a change by itself makes no offer here.
        EXPECT_EQ(ui.BitBtn5->isEnabled(), c.bitBtn5AfterStart);
        EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Найдено 1"));
        // Needed for the call only; this test doesn't check the expansion.
        bool expanded = false;
        EXPECT_EQ(TreeLines(*ui.DeviceTreeView, &expanded), QStringList{"Видеоадаптеры: GPU 0"});

        // The counts differ now: opening the adapter page offers the save.
        app.main->navigation->JvXPBar2Items1Click();
        EXPECT_TRUE(ui.BitBtn5->isEnabled());
    }
}

TEST(DeviceNodeChange, ChangesAtOrAboveTheBaselineOnlyOfferTheSave) {
    struct Case {
        int before, after;
        bool offered;
    };
    // Baseline 2: a rise, a fall that stays at the baseline, and no change at all.
    for (const Case& c : {Case{2, 3, true}, Case{3, 2, true}, Case{2, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        WatchRig app({}, c.before);
        // A start with 3 adapters against the baseline 2 has already enabled the button, so it is
        // switched off here; otherwise 3 -> 2 would pass without the change doing anything.
        app.ui().BitBtn5->setEnabled(false);

        app.ChangeTo(c.after);

        EXPECT_EQ(app.ui().BitBtn5->isEnabled(), c.offered);
        EXPECT_FALSE(app.tool->isVisible());
        EXPECT_FALSE(app.state().AdapterLossPending());
        EXPECT_EQ(app.ui().StaticText1->text(), QStringLiteral("Найдено %1").arg(c.after));
    }
}

TEST(DeviceNodeChange, ASecondChangeWithTheSameLoweredCountDoesNotStartItAgain) {
    WatchRig app;
    app.ChangeTo(1);
    ASSERT_TRUE(app.tool->isVisible());
    // Uses up the pending flag of the first loss. If it stayed set, the tick after the second
    // change could show the window because of the old loss.
    app.Tick();
    app.toolUi().BitBtn1->click();
    ASSERT_FALSE(app.tool->isVisible());

    // The count is still below the baseline 2, but 1 -> 1 is no new fall, so the window the user
    // closed stays closed.
    app.ChangeTo(1);
    app.Tick();

    EXPECT_FALSE(app.tool->isVisible());
    EXPECT_FALSE(app.state().AdapterLossPending());
}

TEST(DeviceNodeChange, TheTreeIsRebuiltNotAppended) {
    WatchRig app({}, 2);
    app.ChangeTo(3);
    // Appending would leave the earlier nodes in place and give more than the one line with three
    // devices expected below.
    app.ChangeTo(3);
    bool expanded = false;
    EXPECT_EQ(TreeLines(*app.ui().DeviceTreeView, &expanded),
              QStringList{"Видеоадаптеры: GPU 0, GPU 1, GPU 2"});
    EXPECT_TRUE(expanded);
    EXPECT_EQ(app.state().AdapterCount(), 3);
}

TEST(StartUp, TheCheckArmsTheLossOnlyWithAllItsConditions) {
    struct Case {
        const char* name;
        bool atBoot, watch;
        int choice, baseline, present;
        bool pending, bitBtn5;
    };
    // The loss is pending only with boot check, watch, a choice and a baseline above 0 all present
    // and fewer adapters than the baseline. The button needs less: the watch on and a count that
    // differs from the baseline, so 3 against 2 enables it without a loss.
    const Case cases[] = {
        {"all conditions", true, true, 2, 2, 1, true, true},
        {"not at boot", false, true, 2, 2, 1, false, true},
        {"watch off", true, false, 2, 2, 1, false, false},
        {"no choice", true, true, -1, 2, 1, false, true},
        {"no baseline", true, true, 2, 0, 1, false, true},
        {"count at the baseline", true, true, 2, 2, 2, false, false},
        {"count above the baseline", true, true, 2, 2, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchOptions o;
        o.atBoot = c.atBoot;
        o.watch = c.watch;
        o.choice = c.choice;
        o.baseline = c.baseline;
        // The options must be complete before this line, since the start-up check runs while the
        // rig is built.
        WatchRig app(o, c.present);
        EXPECT_EQ(app.state().AdapterLossPending(), c.pending);
        EXPECT_EQ(app.ui().BitBtn5->isEnabled(), c.bitBtn5);
        EXPECT_FALSE(app.tool->isVisible()) << "nothing is shown before the first main tick";
        app.Tick();
        EXPECT_EQ(app.tool->isVisible(), c.pending);
        // Holds for each case: either the flag was never set or this first tick has taken it.
        EXPECT_FALSE(app.state().AdapterLossPending());
    }
}

TEST(StartUp, WithoutTheBootOptionALaterUnchangedCountStartsNothing) {
    WatchRig app({}, 1);
    // The start-up check did see 1 against the baseline 2 and offers the save; only the countdown
    // is held back without the boot option.
    EXPECT_TRUE(app.ui().BitBtn5->isEnabled());
    app.ChangeTo(1);
    app.Tick();
    EXPECT_FALSE(app.tool->isVisible());
}

TEST(StartUp, APendingLossWaitsWhileTheWatchIsOff) {
    WatchOptions o;
    o.atBoot = true;
    WatchRig app(o, 1);
    ASSERT_TRUE(app.state().AdapterLossPending());
    // Switched off after the start, so the loss is already armed. The tick must then leave the
    // flag alone instead of dropping it, and the next tick with the watch on shows the window from
    // that same flag.
    app.options().watchAdapters = false;
    app.Tick();
    EXPECT_FALSE(app.tool->isVisible());
    EXPECT_TRUE(app.state().AdapterLossPending());
    app.options().watchAdapters = true;
    app.Tick();
    EXPECT_TRUE(app.tool->isVisible());
    EXPECT_FALSE(app.state().AdapterLossPending());
}

TEST(StartUp, TheLastBaselineLine) {
    struct Case {
        QByteArray date;
        QString line;
    };
    // An empty date and the stored word for "absent" give the same line, and the baseline 3 is
    // left out of it; only a real date brings the count in.
    const Case cases[] = {
        {"", QStringLiteral("Последняя запись отсутствует")},
        {"отсутствует", QStringLiteral("Последняя запись отсутствует")},
        {"15.03.2024", QStringLiteral("Последняя запись 15.03.2024  видеоадаптеры = 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toStdString());
        WatchOptions o;
        o.baseline = 3;
        o.date = c.date;
        // Two adapters are present against a saved 3, so the two captions can't be mixed up
        // unnoticed: one shows the saved number, the other the number found.
        WatchRig app(o);
        EXPECT_EQ(app.ui().StaticText3->text(), c.line);
        EXPECT_EQ(app.ui().StaticText1->text(), QStringLiteral("Найдено 2"));
    }
}

TEST(Baseline, SavingWritesCountAndDateAndTheCaptions) {
    WatchRig app({}, 1);
    auto& ui = app.ui();
    // click() does nothing on a disabled button, so the save would never run if the start-up check
    // hadn't enabled it.
    ASSERT_TRUE(ui.BitBtn5->isEnabled());
    app.clock.now = QDateTime(QDate(2025, 7, 4), QTime(8, 0));

    ui.BitBtn5->click();

    // The saved date is in the system's short format, so the expected text is built the same way
    // and holds under any locale.
    const QString date = QLocale::system().toString(QDate(2025, 7, 4), QLocale::ShortFormat);
    // The clock's day, not today's: it reads back as 4 July.
    const QDate back = QLocale::system().toDate(date, QLocale::ShortFormat);
    // The year isn't compared, since a short format may write two digits that read back as another
    // century. Day 4 and month 7 differ, so a swapped order would show.
    ASSERT_EQ(back.month(), 7) << date.toStdString();
    ASSERT_EQ(back.day(), 4) << date.toStdString();
    EXPECT_EQ(app.state().SavedAdapterCount(), 1);
    EXPECT_EQ(app.state().SavedAdapterDate(), date);
    IniFile ini = app.Ini();
    // The default -1 is never a count, so a missing entry fails the check instead of passing.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Video_card"), kKey, -1), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Video_card_Date"), kKey, {}), date);
    EXPECT_EQ(ini.ReadBool(QStringLiteral("CH_Card"), kKey, false), true) << "other entries stay";
    EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Найдено 1"));
    EXPECT_EQ(ui.StaticText3->text(),
              QStringLiteral("Последняя запись ") + date + QStringLiteral("  видеоадаптеры = 1"));
    EXPECT_FALSE(ui.BitBtn5->isEnabled());
    EXPECT_FALSE(app.tool->isVisible()) << "the save doesn't touch the countdown";
    EXPECT_TRUE(app.dialogs.errors.isEmpty());

    // The lower count is the new baseline: losing no more adapters starts nothing.
    app.ChangeTo(1);
    EXPECT_FALSE(app.tool->isVisible());
    // A fall from 1 to 0 is below the new baseline 1, which shows that the watch goes on with the
    // saved value.
    app.ChangeTo(0);
    EXPECT_TRUE(app.tool->isVisible());
}

TEST(Baseline, SavingAtCountZeroTurnsTheWatchOff) {
    WatchRig app({}, 0);
    app.ui().BitBtn5->click();
    EXPECT_EQ(app.state().SavedAdapterCount(), 0);
    EXPECT_EQ(app.Ini().ReadInteger(QStringLiteral("Video_card"), kKey, -1), 0);

    // The fall from 2 back to 0 would be a loss under the old baseline 2, but no count is below
    // the saved 0.
    app.ChangeTo(2);
    app.ChangeTo(0);
    app.Tick();
    EXPECT_FALSE(app.tool->isVisible());
    EXPECT_FALSE(app.state().AdapterLossPending());
}

TEST(Baseline, SavingUsesTheSettingsPathAsLastComputed) {
    WatchRig app({}, 1);
    const QString other = app.dir.path() + QStringLiteral("/other.ini");
    // Moved after the start, so the old file still holds its baseline 2. The save must put 1 into
    // the new file and leave the old one untouched.
    app.state().SetSettingsPath(other);
    app.ui().BitBtn5->click();
    EXPECT_EQ(IniFile(other).ReadInteger(QStringLiteral("Video_card"), kKey, -1), 1);
    EXPECT_EQ(app.Ini().ReadInteger(QStringLiteral("Video_card"), kKey, -1), 2);
}

TEST(Baseline, ARefusedWriteIsShownAndLeavesTheLaterStepsUndone) {
    WatchRig app({}, 1);
    auto& ui = app.ui();
    const QString before = ui.StaticText3->text();
    // The folder doesn't exist, so the ini file can't be created there and the write fails.
    const QString refused = app.dir.path() + QStringLiteral("/missing/HG.ini");
    app.state().SetSettingsPath(refused);

    ui.BitBtn5->click();

    EXPECT_EQ(app.dialogs.errors,
              QStringList{QStringLiteral("Unable to write to ") + refused + "."});
    EXPECT_EQ(app.state().SavedAdapterCount(), 1) << "set before the write";
    EXPECT_EQ(app.state().SavedAdapterDate(), QStringLiteral("01.02.2024")) << "never reached";
    EXPECT_EQ(ui.StaticText3->text(), before);
    // Turning the button off comes after the write, so it stays on and the save can be clicked
    // again.
    EXPECT_TRUE(ui.BitBtn5->isEnabled());
}

TEST(AdapterPage, OffersTheSaveWhenTheCountsDifferAndNeverWithdrawsIt) {
    struct Case {
        bool watch;
        int present;
        bool enabledBefore, enabledAfter;
    };
    // The watch isn't consulted; equal counts leave the button as it was.
    const Case cases[] = {{false, 1, false, true}, {true, 2, false, false}, {true, 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.watch << " " << c.present << " " << c.enabledBefore);
        WatchOptions o;
        o.watch = c.watch;
        WatchRig app(o, c.present);
        // Sets the button by hand, whatever the start-up check did, so the page's own effect
        // shows: 1 against 2 turns it on, 2 against 2 leaves both off and on as they were.
        app.ui().BitBtn5->setEnabled(c.enabledBefore);
        app.main->navigation->JvXPBar2Items1Click();
        EXPECT_EQ(app.ui().BitBtn5->isEnabled(), c.enabledAfter);
        EXPECT_EQ(app.main->ActivePage(), app.ui().pgVideoAdapter_Prog);
    }
}

TEST(Options, EachClickWritesItsSectionAndSetsWhatTheTableSays) {
    struct Case {
        const char* section;
        // A function rather than a pointer to the box, because each round builds a new rig with
        // new widgets.
        QCheckBox* (*box)(MainFormWidgets&);
    };
    const Case cases[] = {
        {"CH_Card", [](MainFormWidgets& u) -> QCheckBox* { return u.CheckBox5; }},
        {"Video_adapters_to_use_when_booting_PC",
         [](MainFormWidgets& u) -> QCheckBox* { return u.JvXPCheckbox1; }},
        {"To_restart_the_PC_programmatically",
         [](MainFormWidgets& u) -> QCheckBox* { return u.JvXPCheckbox2; }},
        {"To_use_HG_in_the_process_of_rebooting_the_PC",
         [](MainFormWidgets& u) -> QCheckBox* { return u.JvXPCheckbox3; }},
        {"Message_HG_Correct", [](MainFormWidgets& u) -> QCheckBox* { return u.CheckBox7; }},
    };
    for (const Case& c : cases) {
        for (bool mark : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.section << " -> " << mark);
            WatchRig app;
            QCheckBox* box = c.box(app.ui());
            // Some boxes are disabled by other options, and a click on a disabled box would change
            // nothing.
            box->setEnabled(true);
            // Starts from the opposite mark, so that the one click ends at the wanted one.
            box->setChecked(!mark);
            box->click();
            ASSERT_EQ(box->isChecked(), mark);
            const QString section = QString::fromLatin1(c.section);
            // The default is the opposite of what is expected, so an entry that wasn't written
            // can't pass.
            EXPECT_EQ(app.Ini().ReadBool(section, kKey, !mark), mark);
            EXPECT_TRUE(app.dialogs.errors.isEmpty());
        }
    }
}

TEST(Options, CheckBox5EnablesItsDependentsAndSetsTheWatch) {
    for (bool mark : {true, false}) {
        SCOPED_TRACE(mark);
        WatchOptions o;
        o.watch = !mark;
        // Gives JvXPCheckbox1 a mark at the start, which the last check needs: it must survive the
        // box being disabled.
        o.atBoot = true;
        WatchRig app(o);
        auto& ui = app.ui();
        ui.CheckBox5->click();
        EXPECT_EQ(app.options().watchAdapters, mark);
        for (QWidget* w :
             std::initializer_list<QWidget*>{ui.JvXPCheckbox1, ui.JvXPCheckbox2, ui.ComboBox3}) {
            EXPECT_EQ(w->isEnabled(), mark) << w->objectName().toStdString();
        }
        EXPECT_TRUE(ui.JvXPCheckbox1->isChecked()) << "disabling keeps the mark";
    }
}

TEST(Options, JvXPCheckbox2EnablesTheChoiceAfterItsWrite) {
    for (bool mark : {true, false}) {
        SCOPED_TRACE(mark);
        WatchOptions o;
        o.reboot = !mark;
        WatchRig app(o);
        auto& ui = app.ui();
        ASSERT_EQ(ui.ComboBox3->isEnabled(), !mark);
        ui.JvXPCheckbox2->click();
        EXPECT_EQ(ui.ComboBox3->isEnabled(), mark);

        // A refused write skips the step after it.
        app.ports.settingsFolder = app.dir.path() + QStringLiteral("/missing/");
        ui.JvXPCheckbox2->click();
        EXPECT_EQ(app.dialogs.errors.size(), 1);
        // The second click has turned the box back to the opposite mark, but the list keeps the
        // state from the first click because its step comes after the failed write.
        EXPECT_EQ(ui.ComboBox3->isEnabled(), mark);
    }
}

TEST(Options, OtherHandlersLeaveTheWatchAsCheckBox5Shows) {
    struct Case {
        const char* name;
        void (*act)(WatchRig&);
    };
    const Case cases[] = {
        {"JvXPCheckbox1", [](WatchRig& a) { a.ui().JvXPCheckbox1->click(); }},
        {"CheckBox7", [](WatchRig& a) { a.ui().CheckBox7->click(); }},
        {"ComboBox3",
         [](WatchRig& a) {
             a.ui().ComboBox3->setCurrentIndex(5);
             // Setting the index from code doesn't raise activated, which Qt keeps for the user's
             // choice, so the test raises it itself.
             emit a.ui().ComboBox3->activated(5);
         }},
    };
    for (const Case& c : cases) {
        for (bool watch : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << watch);
            WatchOptions o;
            o.watch = watch;
            WatchRig app(o);
            // With the watch off this box is disabled and its click would do nothing, so the case
            // would pass without running the handler.
            app.ui().JvXPCheckbox1->setEnabled(true);
            c.act(app);
            // One fact, shown by CheckBox5: the other handlers leave it as it is.
            EXPECT_EQ(app.options().watchAdapters, watch);
            EXPECT_EQ(app.ui().CheckBox5->isChecked(), watch);
        }
    }
}

TEST(Options, TheChoiceIsWrittenAsItsIndex) {
    WatchRig app;
    app.ui().ComboBox3->setCurrentIndex(7);
    emit app.ui().ComboBox3->activated(7);
    // The number 7 is stored as it is, counted from 0, not the text of the choice.
    EXPECT_EQ(app.Ini().ReadInteger(QStringLiteral("CH_RESTART_ACTION_DEFINITION"), kKey, -1), 7);
}

TEST(Options, ARefusedWriteIsShownInTheErrorBox) {
    WatchRig app;
    // Changed after the start and still effective: the option's write goes by the folder as it is
    // at the click.
    app.ports.settingsFolder = app.dir.path() + QStringLiteral("/missing/");
    app.ui().CheckBox5->click();
    ASSERT_EQ(app.dialogs.errors.size(), 1);
    EXPECT_TRUE(app.dialogs.errors[0].startsWith(QStringLiteral("Unable to write to ")));
    EXPECT_FALSE(app.options().watchAdapters) << "set before the write";
}
