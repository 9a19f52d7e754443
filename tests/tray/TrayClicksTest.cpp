/*
 * Checks how tray activations are paired into double clicks, at two levels. The first test feeds
 * timed presses straight to TrayClicks and compares the answer to each one. The second raises
 * activations on the QSystemTrayIcon inside a QtTrayIcon and counts the DoubleClicked signals that
 * come out.
 */
#include "window/QtTrayIcon.h"
#include "window/TrayClicks.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleHints>
#include <gtest/gtest.h>
#include <vector>

namespace {

using R = QSystemTrayIcon::ActivationReason;
constexpr int kInterval = 400;

// The time is in the same unit as kInterval and counts from an arbitrary zero; only differences
// matter.
struct Press {
    R reason;
    qint64 at;
};

struct Case {
    const char* what;
    std::vector<Press> presses;
    std::vector<bool> doubles; // one per press: does it complete a double click?
};

} // namespace

TEST(TrayClicks, TwoPressesOfOneButtonWithinTheIntervalMakeADoubleClick) {
    // Where a second left press at 100 has already completed the pair, the tray's own DoubleClick
    // at 100 must not count again. Of three presses at 0, 100 and 200, the second uses up the
    // first, so the third starts afresh. A gap of exactly 400 still counts, 401 does not.
    const std::vector<Case> cases = {
        {"left, as the tray reports it", {{R::Trigger, 0}, {R::DoubleClick, 150}}, {false, true}},
        {"right", {{R::Context, 0}, {R::Context, 150}}, {false, true}},
        {"middle", {{R::MiddleClick, 0}, {R::MiddleClick, 150}}, {false, true}},
        {"left, two presses then the tray's own report",
         {{R::Trigger, 0}, {R::Trigger, 100}, {R::DoubleClick, 100}},
         {false, true, false}},
        {"a double click reported alone", {{R::DoubleClick, 0}}, {true}},
        {"at the interval's end", {{R::Context, 0}, {R::Context, kInterval}}, {false, true}},
        {"too slow", {{R::Context, 0}, {R::Context, kInterval + 1}}, {false, false}},
        {"slow, then a fast pair",
         {{R::MiddleClick, 0}, {R::MiddleClick, 1000}, {R::MiddleClick, 1100}},
         {false, false, true}},
        {"two buttons are no double click", {{R::Trigger, 0}, {R::Context, 100}}, {false, false}},
        {"left then middle", {{R::Trigger, 0}, {R::MiddleClick, 100}}, {false, false}},
        {"three presses are one double click",
         {{R::Context, 0}, {R::Context, 100}, {R::Context, 200}},
         {false, true, false}},
        {"two left double clicks in a row",
         {{R::Trigger, 0}, {R::DoubleClick, 100}, {R::Trigger, 200}, {R::DoubleClick, 300}},
         {false, true, false, true}},
        {"unknown activations are ignored", {{R::Unknown, 0}, {R::Unknown, 10}}, {false, false}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, since it remembers earlier presses from call to call.
        TrayClicks clicks;
        std::vector<bool> got;
        for (const Press& p : c.presses) {
            got.push_back(clicks.Activated(p.reason, p.at, kInterval));
        }
        EXPECT_EQ(got, c.doubles) << c.what;
    }
}

// Through the real tray icon: its activations, as the platform raises them, reach DoubleClicked.
TEST(TrayClicks, TheTrayIconReportsADoubleClickOfEveryButton) {
    // Ten seconds, so that a slow machine cannot push the two activations below too far apart.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10000);
    for (const R reason : {R::Trigger, R::Context, R::MiddleClick}) {
        QtTrayIcon tray(QIcon(), {QIcon(), QIcon()});
        QMenu menu;
        tray.SetMenu(&menu);
        // The icon is found as a child object, and emitting its signal directly stands for the
        // user's press.
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        QSignalSpy doubles(&tray, &TrayIcon::DoubleClicked);
        emit icon->activated(reason);
        EXPECT_EQ(doubles.count(), 0) << reason;
        if (reason == R::Context) {
            menu.popup(QPoint(0, 0)); // the platform opens the menu on every right press
        }
        // The second left press arrives as DoubleClick, while the other buttons repeat their own
        // reason.
        emit icon->activated(reason == R::Trigger ? R::DoubleClick : reason);
        EXPECT_EQ(doubles.count(), 1) << reason;
        EXPECT_FALSE(menu.isVisible()) << "a double click leaves no menu open";
    }
}
