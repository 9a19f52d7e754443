/*
 * Checks the window captions and the tray icon as the X server holds them: xprop reads the names
 * back, and xdotool makes the clicks. The caption test runs the program through RunProgram, with a
 * runLoop hook in place of its event loop that stores the names it reads; they are compared after
 * RunProgram returns. The tray test needs a tray host: it finds the icon's X window, clicks in it
 * and counts the DoubleClicked signals.
 */
#include "window/Program.h"
#include "support/WaitFor.h"
#include "window/QtDialogs.h"
#include "window/QtTrayIcon.h"
#include "core/Core.h"
#include "support/AppFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The window's name as the window manager reads it.
QString XName(QWidget* w, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                          QString::fromLatin1(property)});
    // If xprop is missing or too slow the output stays empty, so the caller's comparison fails.
    xprop.waitForFinished(20000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(XCaptions, TheBoxesCarryTheirOwnCaptionsOnly) {
    AppFixture app;
    QtDialogs dialogs;
    ProgramHooks hooks;
    hooks.acquireSingleInstance = [] { return true; };
    hooks.dialogs = &dialogs;
    hooks.makePorts = [&] {
        app.ports.dialogs = &dialogs;
        return &app.ports;
    };
    // Filled inside runLoop; a name that could not be read stays empty and fails its check at the
    // end.
    QString hidName, toolName, confirmName, confirmWmName;
    hooks.runLoop = [&] {
        QWidget *hid = nullptr, *tool = nullptr;
        TMainForm* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // inherits goes by the class name at run time, so these two types need no declaration
            // here.
            if (w->inherits("THID")) {
                hid = w;
            } else if (w->inherits("TTool")) {
                tool = w;
            } else if (auto* m = qobject_cast<TMainForm*>(w)) {
                main = m;
            }
        }
        if (hid == nullptr || tool == nullptr || main == nullptr) {
            return 0;
        }
        hid->show();
        tool->show();
        if (QTest::qWaitForWindowExposed(hid) && QTest::qWaitForWindowExposed(tool)) {
            hidName = XName(hid, "_NET_WM_NAME");
            toolName = XName(tool, "_NET_WM_NAME");
        }
        hid->hide();
        tool->hide();
        // The real confirmation of the tray's "close": read it while it is open, then say No.
        QTimer::singleShot(0, [&] {
            // Runs inside the box's own event loop: N6Click below does not return before the box
            // is answered, so this call has to be queued ahead of it.
            WaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            if (QTest::qWaitForWindowExposed(box)) {
                confirmName = XName(box, "_NET_WM_NAME");
                confirmWmName = XName(box, "WM_NAME");
            }
            // Clicked even when the box was not exposed in time, or the modal loop would go on.
            box->button(QMessageBox::No)->click();
        });
        main->N6Click();
        return 0;
    };
    RunProgram(hooks);
    EXPECT_EQ(hidName, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"HID\""));
    EXPECT_EQ(toolName, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Замечено  отключение "
                                       "видеоадаптеров\""));
    EXPECT_EQ(confirmName, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Подтверждение\""));
    // The type shown for WM_NAME can differ, so the text after the equals sign is compared alone.
    EXPECT_TRUE(confirmWmName.endsWith(QStringLiteral("= \"Подтверждение\"")))
        << confirmWmName.toStdString();
}

// Real clicks of the X server on the icon that trayer holds. The right button is left out: its
// first press opens the menu, which takes the second press away from the icon.
TEST(XTray, ADoubleClickOfTheLeftOrMiddleButtonTogglesOnce) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "no tray host";
    }
    QtTrayIcon tray(QIcon(QStringLiteral(":/hg/program-icon.svg")), {QIcon(), QIcon()});
    QMenu menu;
    menu.addAction(QStringLiteral("Показать/Скрыть"));
    tray.SetMenu(&menu);
    tray.Show();
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !icon->geometry().isEmpty(); })) << "icon never embedded";
    // The icon's own X window (its geometry is not in screen coordinates once embedded).
    QWidget* iconWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A class private to Qt, hence the look by name.
        if (w->inherits("QSystemTrayIconSys")) {
            iconWindow = w;
        }
    }
    ASSERT_NE(iconWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(iconWindow));
    const QString window = QString::number(iconWindow->winId());
    // Relative to the icon's window, as mousemove with --window takes it.
    const QPoint at = iconWindow->rect().center();
    QSignalSpy doubles(&tray, &TrayIcon::DoubleClicked);
    for (const int button : {1, 2}) {
        // Counted from here for each button: the left one takes the count from 0 to 1, the middle
        // one from 1 to 2.
        const int before = static_cast<int>(doubles.count());
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                       QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                       QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                       QStringLiteral("60"), QString::number(button)});
        ASSERT_TRUE(xdotool.waitForFinished(20000));
        EXPECT_TRUE(WaitFor([&] { return doubles.count() > before; })) << "button " << button;
        // Let any late event arrive before counting: one double click, one toggle.
        QTest::qWait(300);
        EXPECT_EQ(doubles.count(), before + 1) << "button " << button;
        EXPECT_FALSE(menu.isVisible()) << "button " << button;
        // A menu left open would take the next button's clicks.
        menu.hide();
    }
}
