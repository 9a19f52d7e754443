// The main window walked by keys alone: Tab reaches the sidebar, the arrow keys walk a bar's
// items, Enter and Space open them, and Tab goes on through the open page's controls.

#include "support/AppFixture.h"

#include "window/XPBar.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

class Keys {
public:
    explicit Keys(AppFixture& app) : app_(app) {
        app_.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app_.Start();
        XPBar::SetAnimationMs(0);
        app_.main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app_.main.get()));
    }
    ~Keys() { XPBar::SetAnimationMs(150); }

    static QWidget* Focus() { return QApplication::focusWidget(); }
    void Press(Qt::Key key) {
        QWidget* target = Focus() != nullptr ? Focus() : app_.main.get();
        QTest::keyClick(target, key);
        QCoreApplication::processEvents();
    }
    // Tab until `target` has the focus; false when a whole round of the chain passed without it.
    bool TabTo(QWidget* target, int limit = 80) {
        for (int i = 0; i < limit && Focus() != target; ++i) {
            Press(Qt::Key_Tab);
        }
        return Focus() == target;
    }
    // Down until `target` has the focus.
    bool DownTo(QWidget* target, int limit = 12) {
        for (int i = 0; i < limit && Focus() != target; ++i) {
            Press(Qt::Key_Down);
        }
        return Focus() == target;
    }
    // The controls of a page that a user could reach: shown, enabled, taking focus by Tab.
    static std::set<QWidget*> Controls(QWidget* page) {
        std::set<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                w->focusProxy() == nullptr) {
                out.insert(w);
            }
        }
        return out;
    }
    // Tab through everything once from here, keeping what got the focus.
    std::set<QWidget*> TabRound(int presses = 80) {
        std::set<QWidget*> seen;
        for (int i = 0; i < presses; ++i) {
            Press(Qt::Key_Tab);
            seen.insert(Focus());
        }
        return seen;
    }

private:
    AppFixture& app_;
};

struct Route {
    const char* bar;
    int item;         // -1: the bar's header alone (its first page)
    Qt::Key press;    // what opens it
    const char* page; // the page shown afterwards
};

std::string Name(const QWidget* w) {
    return w == nullptr ? "(none)"
                        : w->objectName().toStdString() + " " + w->metaObject()->className();
}

} // namespace

TEST(Keyboard, EveryPageAndEveryControlIsReachedByKeysAlone) {
    const Route routes[] = {
        {"dxWinXPBar1", -1, Qt::Key_Space, "pgStatisticHG"},
        {"dxWinXPBar1", 1, Qt::Key_Return, "pgSettings_HG"},
        {"dxWinXPBar1", 0, Qt::Key_Space, "pgStatisticHG"},
        {"JvXPBar2", -1, Qt::Key_Return, "pgPing_Prog"},
        {"JvXPBar2", 1, Qt::Key_Return, "pgVideoAdapter_Prog"},
        {"JvXPBar2", 2, Qt::Key_Space, "pgSettings_Prog"},
        {"JvXPBar2", 0, Qt::Key_Enter, "pgPing_Prog"},
        {"dxWinXPBar3", -1, Qt::Key_Space, "pgHelpPage1"},
        {"dxWinXPBar3", 1, Qt::Key_Return, "pgHelpPage2"},
        {"dxWinXPBar3", 2, Qt::Key_Return, "pgHelpPage3"},
    };
    AppFixture app;
    Keys keys(app);
    std::set<std::string> pagesReached;
    for (const Route& r : routes) {
        SCOPED_TRACE(std::string(r.bar) + " item " + std::to_string(r.item));
        auto* bar = Child<XPBar>(*app.main, r.bar);
        if (r.item < 0 || bar->Collapsed()) {
            ASSERT_TRUE(keys.TabTo(bar->HeaderButton())) << "at " << Name(Keys::Focus());
            if (bar->Collapsed()) {
                keys.Press(r.press);
            }
            ASSERT_FALSE(bar->Collapsed());
        }
        if (r.item >= 0) {
            // From the header, the arrow keys walk the bar's items.
            if (Keys::Focus() != bar->HeaderButton() && !keys.TabTo(bar->HeaderButton())) {
                FAIL() << "header not reached";
            }
            ASSERT_TRUE(keys.DownTo(bar->ItemButton(r.item))) << "at " << Name(Keys::Focus());
            keys.Press(r.press);
            EXPECT_TRUE(bar->ItemMarked(r.item));
        }
        QWidget* page = app.main->ActivePage();
        ASSERT_TRUE(app.main->PageListVisible());
        ASSERT_EQ(page->objectName().toStdString(), r.page);
        pagesReached.insert(r.page);

        // Tab goes on to the open page, next after the sidebar: every control on it gets the
        // focus.
        const std::set<QWidget*> controls = Keys::Controls(page);
        EXPECT_FALSE(controls.empty()) << r.page;
        auto* sidebar = Child<QWidget>(*app.main, "cntWinXPBar");
        for (int i = 0; i < 20 && sidebar->isAncestorOf(Keys::Focus()); ++i) {
            keys.Press(Qt::Key_Tab);
        }
        EXPECT_TRUE(controls.count(Keys::Focus())) << "after the sidebar: " << Name(Keys::Focus());
        if (std::string(r.page) == "pgPing_Prog") {
            // The ping page keeps its own order.
            std::vector<std::string> order{Keys::Focus()->objectName().toStdString()};
            for (int i = 0; i < 4; ++i) {
                keys.Press(Qt::Key_Tab);
                order.push_back(Keys::Focus()->objectName().toStdString());
            }
            EXPECT_EQ(order, (std::vector<std::string>{"Edit1", "ComboBox1", "ListBox1", "BitBtn1",
                                                       "BitBtn4"}));
        }
        const std::set<QWidget*> seen = keys.TabRound();
        for (QWidget* c : controls) {
            EXPECT_TRUE(seen.count(c)) << r.page << ": never focused: " << Name(c);
        }
    }
    EXPECT_EQ(pagesReached.size(), 8u);
}

TEST(Keyboard, UpAndDownWalkTheShownSidebarButtonsInOrder) {
    AppFixture app;
    Keys keys(app);
    auto& ui = app.ui();
    ASSERT_TRUE(keys.TabTo(ui.JvXPBar2->HeaderButton()));
    keys.Press(Qt::Key_Space);
    ASSERT_FALSE(ui.JvXPBar2->Collapsed());
    // Down: the program bar's four items, then the information bar's header; its items are
    // hidden while it is collapsed.
    std::vector<QWidget*> expected{ui.JvXPBar2->ItemButton(0), ui.JvXPBar2->ItemButton(1),
                                   ui.JvXPBar2->ItemButton(2), ui.JvXPBar2->ItemButton(3),
                                   ui.dxWinXPBar3->HeaderButton()};
    for (QWidget* w : expected) {
        keys.Press(Qt::Key_Down);
        EXPECT_EQ(Keys::Focus(), w) << "at " << Name(Keys::Focus());
    }
    // Down at the last shown button leaves the focus where it is.
    keys.Press(Qt::Key_Down);
    EXPECT_EQ(Keys::Focus(), ui.dxWinXPBar3->HeaderButton());
    // Up walks back, past the device bar's items (collapsed) to its header.
    for (auto it = expected.rbegin() + 1; it != expected.rend(); ++it) {
        keys.Press(Qt::Key_Up);
        EXPECT_EQ(Keys::Focus(), *it) << "at " << Name(Keys::Focus());
    }
    keys.Press(Qt::Key_Up);
    EXPECT_EQ(Keys::Focus(), ui.JvXPBar2->HeaderButton());
    keys.Press(Qt::Key_Up);
    EXPECT_EQ(Keys::Focus(), ui.dxWinXPBar1->HeaderButton());
    // Nothing was opened by walking: the ping page is still the one shown.
    EXPECT_EQ(app.main->ActivePage(), ui.pgPing_Prog.get());
}

// The focused sidebar button is drawn differently: the user sees where the keys act.
TEST(Keyboard, FocusIsVisibleOnHeadersAndItems) {
    AppFixture app;
    Keys keys(app);
    auto& ui = app.ui();
    ui.JvXPBar2->SetCollapsed(false);
    QCoreApplication::processEvents();
    for (QPushButton* button : {ui.JvXPBar2->HeaderButton(), ui.JvXPBar2->ItemButton(1)}) {
        SCOPED_TRACE(Name(button));
        app.main->setFocus();
        QCoreApplication::processEvents();
        const QImage before = button->grab().toImage();
        ASSERT_TRUE(keys.TabTo(button));
        const QImage focused = button->grab().toImage();
        EXPECT_NE(before, focused) << "focus not drawn";
    }
}
