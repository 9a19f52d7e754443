// The tray icon: its images, the show/hide toggle, minimizing, the hidden start and the
// fallback for a desktop without a tray.

#include "support/AppFixture.h"
#include "window/Pictures.h"
#include "window/TrayPresence.h"

#include <QMenu>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Shown on the screen: visible, not minimized, and its native window mapped (a window that is
// not mapped has no taskbar entry either).
bool OnScreen(const TMainForm& w) {
    return w.isVisible() && !w.isMinimized() && w.windowHandle() != nullptr &&
           w.windowHandle()->isVisible();
}

bool Unmapped(const TMainForm& w) {
    return !w.isVisible() && (w.windowHandle() == nullptr || !w.windowHandle()->isVisible());
}

TEST(Tray, ProgramIconUntilTheFirstEnumerationThenTheMark) {
    struct Case {
        int watchdogs;
        int image;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}}) {
        SCOPED_TRACE(c.watchdogs);
        AppFixture app;
        for (int i = 0; i < c.watchdogs; ++i) {
            app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        }
        app.Start(false);
        EXPECT_EQ(app.tray.index, 2);
        EXPECT_EQ(app.tray.toolTip, QStringLiteral("Nimbus Desk"));
        // The window first: the icon is asked for from the loop's first turn.
        EXPECT_TRUE(OnScreen(*app.main));
        EXPECT_FALSE(app.tray.shown);
        QCoreApplication::processEvents();
        EXPECT_TRUE(app.tray.shown);
        EXPECT_EQ(app.tray.index, c.image);
    }
}

TEST(Tray, MarkTurnsRedWhenTheLastWatchdogGoes) {
    AppFixture app;
    const int slot = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    EXPECT_EQ(app.tray.index, 1);
    app.hid.Unplug(slot);
    app.hid.Announce();
    EXPECT_EQ(app.tray.index, 0);
}

TEST(Tray, MenuHoldsShowHideAndClose) {
    AppFixture app;
    app.Start();
    ASSERT_NE(app.tray.menu, nullptr);
    EXPECT_EQ(app.tray.menu->objectName(), QStringLiteral("PopupMenu5"));
    const auto actions = app.tray.menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0], app.ui().N5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Показать/Скрыть"));
    EXPECT_EQ(actions[1], app.ui().N6);
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Закрыть программу"));
}

TEST(Tray, DoubleClickTogglesTheWindow) {
    AppFixture app;
    app.Start();
    ASSERT_TRUE(OnScreen(*app.main));
    app.tray.DoubleClick();
    EXPECT_TRUE(Unmapped(*app.main));
    app.tray.DoubleClick();
    EXPECT_TRUE(OnScreen(*app.main));
    app.tray.DoubleClick();
    EXPECT_TRUE(Unmapped(*app.main));
}

TEST(Tray, MinimizingHidesToTheTrayAndShowHideBringsItBack) {
    AppFixture app;
    app.Start();
    app.main->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Unmapped(*app.main));
    app.ui().N5->trigger();
    EXPECT_TRUE(OnScreen(*app.main));
    EXPECT_FALSE(app.main->isMinimized());
}

TEST(Tray, ShowHideReselectsTheDeviceChosenInTheList) {
    AppFixture app;
    const int first = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    const int second = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    ASSERT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));
    // The list's selection moves without a click (the keyboard does that): ActiveDevice stays.
    app.hidUi().DevListBox->setCurrentRow(1);
    ASSERT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));

    app.ui().N5->trigger();
    EXPECT_TRUE(Unmapped(*app.main));
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(second));

    // A rescan takes the first watchdog again; the next show/hide follows the list once more.
    app.PlugAndAnnounce(QStringLiteral("USB Mouse"));
    ASSERT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));
    app.hidUi().DevListBox->setCurrentRow(1);
    app.ui().N5->trigger();
    EXPECT_TRUE(OnScreen(*app.main));
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(second));
}

TEST(Tray, ShowHideWithNoDeviceOnlyToggles) {
    AppFixture app;
    app.Start();
    app.ui().N5->trigger();
    EXPECT_TRUE(Unmapped(*app.main));
    EXPECT_EQ(app.device().ActiveDevice(), nullptr);
}

TEST(Tray, HiddenStart) {
    AppFixture app;
    app.WriteIni("[HG_hide]\nCheckboxVal=1\n");
    app.Start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Unmapped(*app.main));
    EXPECT_TRUE(app.ui().CheckBox1->isChecked());
    EXPECT_TRUE(app.tray.shown);
    app.tray.DoubleClick();
    EXPECT_TRUE(OnScreen(*app.main));
}

TEST(Tray, ShownStart) {
    AppFixture app;
    app.WriteIni("[HG_hide]\nCheckboxVal=0\n");
    app.Start();
    EXPECT_TRUE(OnScreen(*app.main));
}

// With no system tray on the desktop, hiding would leave no way back: the program starts shown
// and a minimized window stays a normal minimized window.
TEST(Tray, WithoutATrayTheWindowIsNeverHidden) {
    AppFixture app;
    app.tray.available = false;
    app.WriteIni("[HG_hide]\nCheckboxVal=1\n");
    app.Start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(OnScreen(*app.main));
    EXPECT_TRUE(app.ui().CheckBox1->isChecked());
    app.main->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.main->isVisible());
    EXPECT_TRUE(app.main->isMinimized());
}

} // namespace

// The two marks differ in shape, not only in colour: a colour-blind user tells them apart. The
// parts of each image that stand out from the navy square differ, at every size a tray asks for.
TEST(Tray, TheTwoMarksDifferInShape) {
    for (const QSize size : {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32)}) {
        SCOPED_TRACE(size.width());
        const QImage red =
            Pictures::TrayImage(0).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage green =
            Pictures::TrayImage(1).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(red.size(), size);
        ASSERT_EQ(green.size(), size);
        // Drawn: far from the square's navy (11, 42, 107) in any channel.
        auto drawn = [](QRgb c) {
            return qAbs(qRed(c) - 11) + qAbs(qGreen(c) - 42) + qAbs(qBlue(c) - 107) > 150;
        };
        int differing = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                differing += drawn(red.pixel(x, y)) != drawn(green.pixel(x, y)) ? 1 : 0;
            }
        }
        EXPECT_GE(differing, size.width() * size.height() / 10)
            << "the marks' shapes are alike: " << differing << " pixels differ";
    }
}

// The tray going away while the window is hidden in it brings the window back; a tray coming
// again gets the icon. Looked at every few seconds on the core's beat.
TEST(Tray, FollowsTheDesktopsTrayComingAndGoing) {
    AppFixture app;
    app.Start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.tray.shown);
    auto look = [&] {
        for (int i = 0; i < TrayPresence::kLookMs / 500; ++i) {
            emit app.beat().timeout();
        }
    };
    app.tray.DoubleClick();
    ASSERT_TRUE(Unmapped(*app.main));
    look();
    EXPECT_TRUE(Unmapped(*app.main)) << "the tray is still there";

    app.tray.available = false;
    look();
    EXPECT_TRUE(OnScreen(*app.main)) << "out of reach in a tray that is gone";

    app.tray.shown = false;
    app.tray.available = true;
    look();
    EXPECT_TRUE(app.tray.shown) << "the icon goes into the tray that came";
    EXPECT_TRUE(OnScreen(*app.main)) << "a tray coming hides nothing";

    // Gone while the window is shown: it stays as it is.
    app.tray.available = false;
    look();
    EXPECT_TRUE(OnScreen(*app.main));
}
