/*
 * Runs the program's start-up and window-close paths against fake ports and checks what the user
 * and the watchdog device would notice. The first two tests call RunProgram with hooks in place of
 * the instance lock, the ports and the event loop. The others build the core and windows through
 * AppFixture, where anything start-up should find (a settings file, a plugged device, the tray's
 * state) is put in place before Start. Time passes by calling Tick by hand, and results are read
 * from the widgets, the core's state and the reports recorded by the fake HID controller.
 */
#include "window/Program.h"
#include "support/AppFixture.h"
#include "support/ChangelogVersion.h"
#include "core/Core.h"

#include <QApplication>
#include <QFileInfo>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

TEST(ProgramStart, SecondInstanceShowsTheNoticeAndTouchesNothing) {
    FakeDialogs dialogs;
    bool portsMade = false;
    bool loopRun = false;
    ProgramHooks hooks;
    hooks.acquireSingleInstance = [] { return false; };
    hooks.dialogs = &dialogs;
    hooks.makePorts = [&]() -> Ports* {
        portsMade = true;
        return nullptr;
    };
    hooks.runLoop = [&] {
        loopRun = true;
        return 0;
    };
    // Counted before and compared after, so top-level widgets left by anything else in the process
    // don't matter; only a window made by RunProgram would change the number.
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    EXPECT_EQ(RunProgram(hooks), 0);
    ASSERT_EQ(dialogs.infos.size(), 1u);
    EXPECT_EQ(dialogs.infos[0].text, QStringLiteral("Программа уже запущена"));
    EXPECT_EQ(dialogs.infos[0].caption, QStringLiteral("Информация"));
    EXPECT_FALSE(portsMade);
    EXPECT_FALSE(loopRun);
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
}

TEST(ProgramStart, WindowsInOrderAndTheFirstRescanFromTheLoop) {
    AppFixture app;
    app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    ProgramHooks hooks;
    hooks.acquireSingleInstance = [] { return true; };
    hooks.dialogs = &app.dialogs;
    hooks.makePorts = [&] { return &app.ports; };
    // Starts at -1 so that a loop that never ran can't pass for one that began with 0
    // enumerations.
    int enumerationsAtLoopStart = -1;
    bool deviceReadyAfterLoop = false;
    QStringList titles;
    // Stands in for the event loop. The count is taken before processEvents, so a rescan run
    // directly by the start-up code would show as 1 or more, while one that is merely queued still
    // reads 0 here and runs on the next line. The windows are looked at inside the hook, while
    // RunProgram is still on the stack.
    hooks.runLoop = [&] {
        enumerationsAtLoopStart = app.hid.enumerations;
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            titles << w->windowTitle();
        }
        auto* main = qobject_cast<TMainForm*>([&]() -> QWidget* {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<TMainForm*>(w)) {
                    return w;
                }
            }
            return nullptr;
        }());
        // A missing main window leaves this false, so the test fails on the expectation below
        // instead of crashing.
        deviceReadyAfterLoop = main != nullptr && main->core.DeviceReady();
        return 0;
    };
    EXPECT_EQ(RunProgram(hooks), 0);
    EXPECT_EQ(enumerationsAtLoopStart, 0) << "no enumeration before the loop runs";
    EXPECT_TRUE(deviceReadyAfterLoop);
    EXPECT_TRUE(titles.contains(QStringLiteral("HangGuard")));
    EXPECT_TRUE(titles.contains(QStringLiteral("HID")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Замечено  отключение видеоадаптеров")));
}

TEST(FormCreate, WithoutSettingsFileEverythingStartsAtItsDefault) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    // Checked before any widget is used, because the first use of one may build the pages.
    EXPECT_FALSE(QFileInfo::exists(app.IniPath())) << "start-up writes no settings file";
    // The list holds WidgetRef objects; each turns into a QCheckBox pointer as the loop reaches
    // it, and a name that isn't found throws.
    for (QCheckBox* box : {ui.CheckBox1, ui.CheckBox2, ui.CheckBox44, ui.CheckBox5, ui.CheckBox7,
                           ui.JvXPCheckbox1, ui.JvXPCheckbox2, ui.JvXPCheckbox3}) {
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    EXPECT_EQ(ui.ComboBox3->currentIndex(), 0);
    EXPECT_EQ(ui.ComboBox3->currentText(), QStringLiteral("2 минуты"));
    EXPECT_FALSE(ui.ComboBox3->isEnabled());
    EXPECT_EQ(ui.StaticText3->text(), QStringLiteral("Последняя запись отсутствует"));
    EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Найдено 0"));
    EXPECT_EQ(app.state().SavedAdapterCount(), 0);
    EXPECT_EQ(app.state().SavedAdapterDate(), QStringLiteral("отсутствует"));
    EXPECT_TRUE(app.main->isVisible());
    EXPECT_EQ(ui.JvXPBar2->Caption(), QStringLiteral("Версия программы ") + ChangelogVersion());
    // The stored path has a doubled slash where IniPath has one. The strings differ, but POSIX
    // resolves both to the same file.
    EXPECT_EQ(app.state().SettingsPath(), app.dir.path() + QStringLiteral("//HG.ini"));
    // Compares addresses: the window must work on the fixture's core itself, not on a copy.
    EXPECT_EQ(&app.main->core, app.core.get());
}

TEST(FormCreate, StoredValuesReachTheControlsWithoutRunningXpHandlers) {
    AppFixture app;
    app.WriteIni("[HG_Win_load]\nCheckboxVal=1\n[CH_Card]\nCheckboxVal=1\n"
                 "[To_restart_the_PC_programmatically]\nCheckboxVal=1\n"
                 "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=3\n[Video_card]\nCheckboxVal=2\n"
                 "[Video_card_Date]\nCheckboxVal=01.02.2024\n");
    // Taken before Start and compared at the end byte for byte, so even rewriting the same values
    // in another layout would fail.
    const QByteArray before = app.ReadIni();
    app.Start();
    auto& ui = app.ui();
    EXPECT_TRUE(ui.CheckBox2->isChecked());
    EXPECT_TRUE(app.autorun.calls.empty()) << "the autorun entry is never touched at start-up";
    EXPECT_TRUE(ui.CheckBox5->isChecked());
    EXPECT_TRUE(app.options().watchAdapters);
    EXPECT_TRUE(ui.JvXPCheckbox1->isEnabled());
    EXPECT_TRUE(ui.JvXPCheckbox2->isEnabled());
    EXPECT_TRUE(ui.ComboBox3->isEnabled());
    EXPECT_EQ(ui.ComboBox3->currentText(), QStringLiteral("5 минуты"));
    EXPECT_EQ(app.state().SavedAdapterCount(), 2);
    EXPECT_EQ(ui.StaticText3->text(),
              QStringLiteral("Последняя запись 01.02.2024  видеоадаптеры = 2"));
    EXPECT_EQ(app.ReadIni(), before);
}

TEST(FormCreate, StoredKeepOnIsWrittenBackOnce) {
    AppFixture app;
    app.WriteIni("[HG_COMMUNICATION]\r\nCheckboxVal=2\r\n");
    app.Start();
    EXPECT_TRUE(app.state().KeepComputerOn());
    EXPECT_TRUE(app.ui().CheckBox44->isChecked());
    // The stored 2 counts as on and comes back as 1; the section name and the CRLF line ends must
    // survive the rewrite.
    EXPECT_EQ(app.ReadIni(), QByteArray("[HG_COMMUNICATION]\r\nCheckboxVal=1\r\n"));
}

TEST(FormCreate, StatisticsAreDueButNothingIsSentWithoutADevice) {
    AppFixture app;
    app.Start();
    EXPECT_TRUE(app.state().StatisticsRequestDue() || !app.state().DeviceReady());
    EXPECT_FALSE(app.state().DeviceReady());
    for (int i = 0; i < 3; ++i) {
        app.Tick();
    }
    EXPECT_TRUE(app.hid.writes.empty());
}

TEST(FormCreate, StatisticsRequestDueIsSetBeforeTheFirstRescan) {
    AppFixture app;
    // Leaves the controller's first change notice undelivered, so the flag is seen as start-up set
    // it, before a rescan can act on it.
    app.Start(/*deliverFirstChange=*/false);
    EXPECT_TRUE(app.state().StatisticsRequestDue());
    app.Tick();
    EXPECT_TRUE(app.hid.writes.empty());
}

TEST(MainWindow, OffersNoCloseAndNoMaximize) {
    AppFixture app;
    app.Start();
    const Qt::WindowFlags flags = app.main->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(app.main->windowTitle(), QStringLiteral("HangGuard"));
}

// A close from outside (the window manager's button or Alt+F4, a taskbar) with a tray hides the
// window as minimizing does; the program and its heartbeat go on.
TEST(MainWindow, CloseFromOutsideHidesAndTheProgramGoesOn) {
    struct Case {
        const char* how;
        bool trayAvailable;
        std::function<void(TMainForm&)> close;
    };
    const Case cases[] = {
        {"the widget's close, with a tray", true, [](TMainForm& w) { w.close(); }},
        {"the window system's close, with a tray", true,
         [](TMainForm& w) { w.windowHandle()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        AppFixture app;
        // Set before Start, so the windows come up with the tray already in this state.
        app.tray.available = c.trayAvailable;
        app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app.Start();
        ASSERT_TRUE(app.main->isVisible());
        // A widget has a window handle only once its native window exists, and the second case
        // calls through it.
        ASSERT_NE(app.main->windowHandle(), nullptr);
        // Stopped so that reports come from the explicit Tick calls and not from the timer firing
        // while events are processed.
        app.device().Timer1().stop();
        app.Tick();
        // Drops what start-up and the first tick sent, so the single write expected below belongs
        // to the tick after the close.
        app.hid.writes.clear();

        c.close(*app.main);
        QCoreApplication::processEvents();

        EXPECT_FALSE(app.core->TerminateRequested());
        EXPECT_FALSE(app.main->isVisible()) << "hidden to the tray";
        EXPECT_TRUE(app.dialogs.questions.empty());
        app.Tick();
        ASSERT_EQ(app.hid.writes.size(), 1u);
        // Command bytes start at index 1, as in AppFixture::Commands. The cast keeps a byte above
        // 127 from reading as negative.
        EXPECT_EQ(static_cast<quint8>(app.hid.writes[0].bytes.at(1)), 19)
            << "the heartbeat goes on";
        EXPECT_EQ(app.sessionEnd.releases, 0);
    }
}

// Without a tray the window manager's close is the user's only way out: it asks the tray menu's
// exit question; "Да" ends the program as that command does (the ExitNotice to a fed watchdog),
// "Нет" leaves the window as it was and the heartbeat going.
TEST(MainWindow, CloseWithoutATrayAsksAndEndsAsTheTrayMenuDoes) {
    struct Case {
        const char* name;
        bool watchdog;
        bool answer;
        const char* question;
    };
    const Case cases[] = {
        {"fed, yes", true, true, "Закрыть программу и отключить автоперезагрущик?."},
        {"fed, no", true, false, "Закрыть программу и отключить автоперезагрущик?."},
        {"no watchdog, yes", false, true, "Закрыть программу?"},
        {"no watchdog, no", false, false, "Закрыть программу?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture app;
        app.tray.available = false;
        if (c.watchdog) {
            app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        }
        app.Start();
        ASSERT_NE(app.main->windowHandle(), nullptr);
        if (c.watchdog) {
            app.device().Timer1().stop();
            app.Tick();
        }
        app.hid.writes.clear();
        // Must be set before the close, as the question is answered while the close is handled.
        app.dialogs.answer = c.answer;

        app.main->windowHandle()->close();
        QCoreApplication::processEvents();

        ASSERT_EQ(app.dialogs.questions.size(), 1u);
        EXPECT_EQ(app.dialogs.questions[0].text, QString::fromUtf8(c.question));
        EXPECT_EQ(app.dialogs.questions[0].caption, QStringLiteral("Подтверждение"));
        EXPECT_EQ(app.core->TerminateRequested(), c.answer);
        if (c.answer) {
            if (c.watchdog) {
                // Exactly one write: the exit sends its notice once, with no heartbeat beside it.
                ASSERT_EQ(app.hid.writes.size(), 1u);
                const QByteArray& b = app.hid.writes[0].bytes;
                EXPECT_EQ(std::vector<int>({quint8(b.at(1)), quint8(b.at(2)), quint8(b.at(3))}),
                          std::vector<int>({60, 65, 60}))
                    << "the ExitNotice";
            } else {
                EXPECT_TRUE(app.hid.writes.empty());
            }
            // What follows holds only for a refused close.
            continue;
        }
        EXPECT_TRUE(app.main->isVisible());
        EXPECT_FALSE(app.main->isMinimized()) << "left as it was";
        if (c.watchdog) {
            app.Tick();
            // The list was cleared before the close, so one write in total also shows that the
            // refused close sent nothing itself.
            ASSERT_EQ(app.hid.writes.size(), 1u);
            EXPECT_EQ(quint8(app.hid.writes[0].bytes.at(1)), 19) << "the heartbeat goes on";
        }
    }
}
