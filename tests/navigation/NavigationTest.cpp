// The sidebar through the real widgets: the expand/collapse rules and every item handler.

#include "support/AppFixture.h"
#include "support/ChangelogVersion.h"

#include "window/BuildSettings.h"
#include "window/XPBar.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Clicks through the sidebar's three bars in a started program and checks which bar is expanded,
// which item is marked, which page shows and what else happened. The BarId values index the arrays
// in Bar and FirstPage as well as kBarNames, so all of them must keep the same order; kNone is -1
// and must never be used as an index. SidebarFixture turns the animation off, plugs the watchdogs
// and starts the program. The two parameterised tests then put marks, request flags and the reset
// list into a known state, make one click and compare the outcome.
enum BarId { kDevice = 0, kProgram = 1, kInfo = 2, kNone = -1 };
const char* const kBarNames[] = {"dxWinXPBar1", "JvXPBar2", "dxWinXPBar3"};

XPBar* Bar(MainFormWidgets& ui, int b) {
    XPBar* bars[] = {ui.dxWinXPBar1, ui.JvXPBar2, ui.dxWinXPBar3};
    return bars[b];
}

QWidget* FirstPage(MainFormWidgets& ui, int b) {
    QWidget* pages[] = {ui.pgStatisticHG, ui.pgPing_Prog, ui.pgHelpPage1};
    return pages[b];
}

std::vector<bool> Marks(XPBar* bar) {
    std::vector<bool> m;
    for (int i = 0; i < bar->ItemCount(); ++i) {
        m.push_back(bar->ItemMarked(i));
    }
    return m;
}

// The marks expected when item k alone is marked, for comparing with Marks: three items and k = 1
// give false, true, false. k must be a valid item index, as it is not checked.
std::vector<bool> OnlyMarked(XPBar* bar, int k) {
    std::vector<bool> m(static_cast<size_t>(bar->ItemCount()), false);
    m[static_cast<size_t>(k)] = true;
    return m;
}

// The program started with watchdogs attached, so that the device bar is there.
class SidebarFixture {
public:
    // The watchdogs are plugged before Start, so the tests begin with the device bar in place. The
    // animation time is static and outlives the fixture.
    explicit SidebarFixture(int watchdogs = 1) {
        XPBar::SetAnimationMs(0);
        for (int i = 0; i < watchdogs; ++i) {
            app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        }
        app.Start();
    }
    MainFormWidgets& ui() { return app.ui(); }
    // Two rows make the outcome readable later: a count of 2 means the list was left alone, 0 that
    // it was cleared.
    void FillResetList() {
        ui().TimeListBox->clear();
        ui().TimeListBox->addItems({QStringLiteral("a"), QStringLiteral("b")});
    }
    AppFixture app;
};

TEST(Sidebar, StartState) {
    AppFixture app;
    app.Start(false);
    auto& ui = app.ui();
    for (int b = 0; b < 3; ++b) {
        EXPECT_TRUE(Bar(ui, b)->Collapsed()) << kBarNames[b];
    }
    EXPECT_EQ(Marks(ui.dxWinXPBar1), (std::vector<bool>{true, false, false}));
    // No watchdog is plugged here, so the device bar is hidden although item 0 is already marked
    // on it. isVisibleTo asks whether the bar itself is hidden, whatever the state of the main
    // window.
    EXPECT_FALSE(ui.dxWinXPBar1->isVisibleTo(app.main.get()));
    EXPECT_FALSE(ui.dxWinXPBar1->ItemVisible(2));
    EXPECT_TRUE(ui.JvXPBar2->isVisibleTo(app.main.get()));
    EXPECT_TRUE(ui.dxWinXPBar3->isVisibleTo(app.main.get()));
    EXPECT_FALSE(app.main->PageListVisible());
    EXPECT_EQ(ui.JvXPBar2->Caption(), QStringLiteral("Версия программы ") + ChangelogVersion());
    EXPECT_EQ(ui.dxWinXPBar3->Caption(), QStringLiteral("Информация по настройке"));
    EXPECT_EQ(ui.dxWinXPBar1->Caption(), QStringLiteral("Ханг Гард"));
    const std::vector<std::pair<XPBar*, QStringList>> items = {
        {ui.dxWinXPBar1, {"Список перезапусков", "Настройки", "Список приборов"}},
        {ui.JvXPBar2,
         {"Проверка связи", "Видеоадаптеры", "Настройки", "Информация по обновлениям программы"}},
        {ui.dxWinXPBar3, {"Первый запуск", "Пояснения названийд установок", "Возможности"}}};
    for (const auto& [bar, captions] : items) {
        // Stops the test on a wrong count, so that the loop below does not ask for captions past
        // the bar's last item.
        ASSERT_EQ(bar->ItemCount(), captions.size());
        for (int i = 0; i < captions.size(); ++i) {
            EXPECT_EQ(bar->ItemCaption(i), captions[i]);
        }
        EXPECT_FALSE(bar->Icon().isNull());
    }
}

// One watchdog brings up the bar, a second its item 2, and going back to one hides that item
// again. The value returned by PlugAndAnnounce is what Unplug takes.
TEST(Sidebar, DeviceBarFollowsTheWatchdogCount) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    QWidget* form = app.main.get();
    EXPECT_FALSE(ui.dxWinXPBar1->isVisibleTo(form));
    const int first = app.PlugAndAnnounce();
    EXPECT_TRUE(ui.dxWinXPBar1->isVisibleTo(form));
    EXPECT_FALSE(ui.dxWinXPBar1->ItemVisible(2));
    EXPECT_FALSE(ui.dxWinXPBar1->ItemButton(2)->isVisibleTo(ui.dxWinXPBar1));
    app.PlugAndAnnounce();
    EXPECT_TRUE(ui.dxWinXPBar1->ItemVisible(2));
    app.hid.Unplug(first);
    app.hid.Announce();
    EXPECT_FALSE(ui.dxWinXPBar1->ItemVisible(2));
}

TEST(Sidebar, SettingTheSameStateRaisesNoEvent) {
    SidebarFixture f;
    for (int b = 0; b < 3; ++b) {
        // A new spy for each bar: expanding one bar collapses the one opened in the previous
        // round, and that event must not be counted here. The bars not yet reached are still
        // collapsed, so the first call changes nothing.
        QSignalSpy spy(Bar(f.ui(), b), &XPBar::CollapsedChange);
        Bar(f.ui(), b)->SetCollapsed(true);
        EXPECT_EQ(spy.count(), 0) << kBarNames[b];
        Bar(f.ui(), b)->SetCollapsed(false);
        Bar(f.ui(), b)->SetCollapsed(false);
        EXPECT_EQ(spy.count(), 1) << kBarNames[b];
        ASSERT_EQ(spy.count(), 1);
        // The signal carries the new collapsed state, so expanding reports false.
        EXPECT_FALSE(spy.at(0).at(0).toBool());
    }
}

// Each bar's header clicked from each state (no bar expanded, or one of the three).
struct HeaderCase {
    // May be kNone for no open bar; clicked is always a real bar.
    int expandedBefore;
    int clicked;
};

class HeaderClick : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderClick, FollowsTheRules) {
    const HeaderCase c = GetParam();
    SidebarFixture f;
    auto& ui = f.ui();
    if (c.expandedBefore != kNone) {
        Bar(ui, c.expandedBefore)->ClickHeader();
        ASSERT_FALSE(Bar(ui, c.expandedBefore)->Collapsed());
    }
    // Marks away from item 0 everywhere, so that every rule that marks shows.
    for (int b = 0; b < 3; ++b) {
        // Done after the setup click, because expanding a bar marks its item 0 and would undo
        // this.
        Bar(ui, b)->MarkOnly(1);
    }
    f.FillResetList();
    // Expanding the device bar during setup raises the statistics request, so the flags are
    // lowered before the click under test.
    f.app.state().SetStatisticsRequestDue(false);
    f.app.state().SetSettingsRequestDue(false);
    // The spies are made only now, so the setup click is not counted. They are held by pointer
    // because a QObject can not be copied into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int b = 0; b < 3; ++b) {
        spies.push_back(std::make_unique<QSignalSpy>(Bar(ui, b), &XPBar::CollapsedChange));
    }

    Bar(ui, c.clicked)->ClickHeader();

    // With kNone this is false for every clicked bar. Example: the device bar is open and the
    // program bar is clicked; the program bar reports false, the device bar reports true, and the
    // information bar stays silent with its mark on item 1.
    const bool collapsing = c.expandedBefore == c.clicked;
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(kBarNames[b]);
        const bool expandedNow = !collapsing && b == c.clicked;
        EXPECT_EQ(!Bar(ui, b)->Collapsed(), expandedNow);
        // The clicked bar raised its event; the one that was open was collapsed inside the rule.
        const bool raised = b == c.clicked || b == c.expandedBefore;
        ASSERT_EQ(spies[static_cast<size_t>(b)]->count(), raised ? 1 : 0);
        if (raised) {
            // True for a bar that closed, whether by its own click or because another one opened;
            // false for the bar that expanded.
            EXPECT_EQ(spies[static_cast<size_t>(b)]->at(0).at(0).toBool(),
                      b != c.clicked || collapsing);
        }
        // A bar that changed state, in either direction, has its mark back on item 0; an untouched
        // bar keeps item 1.
        EXPECT_EQ(Marks(Bar(ui, b)),
                  raised ? OnlyMarked(Bar(ui, b), 0) : OnlyMarked(Bar(ui, b), 1));
    }
    EXPECT_EQ(f.app.main->PageListVisible(), !collapsing);
    if (!collapsing) {
        EXPECT_EQ(f.app.main->ActivePage(), FirstPage(ui, c.clicked));
        EXPECT_TRUE(f.app.main->ActivePage()->isVisible());
    }
    const bool deviceExpands = !collapsing && c.clicked == kDevice;
    // Expanding the device bar asks for new statistics and empties the reset list. Collapsing it,
    // or clicking another bar, does neither.
    EXPECT_EQ(f.app.state().StatisticsRequestDue(), deviceExpands);
    EXPECT_EQ(f.ui().TimeListBox->count(), deviceExpands ? 0 : 2);
    EXPECT_FALSE(f.app.state().SettingsRequestDue());
}

// Four states before times three clicked bars give 12 cases, three of them collapsing the open
// bar.
std::vector<HeaderCase> AllHeaderCases() {
    std::vector<HeaderCase> cases;
    for (int before : {kNone, kDevice, kProgram, kInfo}) {
        for (int clicked : {kDevice, kProgram, kInfo}) {
            cases.push_back({before, clicked});
        }
    }
    return cases;
}

std::string HeaderCaseName(const ::testing::TestParamInfo<HeaderCase>& i) {
    const char* names[] = {"Device", "Program", "Info"};
    // kNone is tested first since it would index before the array. Device open and information
    // clicked gives DeviceOpen_ClickInfo.
    return std::string(i.param.expandedBefore == kNone ? "None" : names[i.param.expandedBefore]) +
           "Open_Click" + names[i.param.clicked];
}

INSTANTIATE_TEST_SUITE_P(AllStates, HeaderClick, ::testing::ValuesIn(AllHeaderCases()),
                         HeaderCaseName);

TEST(Sidebar, CollapsingTheDeviceBarKeepsThePageListWhileAnotherBarIsOpen) {
    // The device bar's collapse rule only hides the page list when both other bars are shut.
    SidebarFixture f;
    auto& ui = f.ui();
    ui.JvXPBar2->ClickHeader();
    ASSERT_TRUE(f.app.main->PageListVisible());
    // Open the device bar behind the rules' back, then shut it with the program bar open.
    {
        // With its signal blocked the bar expands without the rules hearing of it, so the program
        // bar stays open as well. The blocker ends with the scope, so the collapse that follows
        // does reach the rules.
        const QSignalBlocker block(ui.dxWinXPBar1);
        ui.dxWinXPBar1->SetCollapsed(false);
    }
    ui.dxWinXPBar1->SetCollapsed(true);
    EXPECT_TRUE(f.app.main->PageListVisible());
    EXPECT_EQ(f.app.main->ActivePage(), ui.pgPing_Prog);
}

TEST(Sidebar, RescanCollapsesTheOpenDeviceBarAndHidesThePageList) {
    SidebarFixture f;
    auto& ui = f.ui();
    ui.dxWinXPBar1->ClickHeader();
    ui.dxWinXPBar1->ClickItem(1);
    ASSERT_TRUE(f.app.main->PageListVisible());
    // Plugging a second watchdog while the device settings are open is what triggers the collapse;
    // the mark goes from item 1 back to item 0.
    f.app.PlugAndAnnounce();
    EXPECT_TRUE(ui.dxWinXPBar1->Collapsed());
    EXPECT_FALSE(f.app.main->PageListVisible());
    EXPECT_EQ(Marks(ui.dxWinXPBar1), OnlyMarked(ui.dxWinXPBar1, 0));
}

TEST(Sidebar, UnpluggingTheLastWatchdogOnTheDeviceSettingsHidesThePageList) {
    SidebarFixture f;
    auto& ui = f.ui();
    ui.dxWinXPBar1->ClickHeader();
    ui.dxWinXPBar1->ClickItem(1);
    f.app.hid.Unplug(0);
    f.app.hid.Announce();
    EXPECT_FALSE(ui.dxWinXPBar1->isVisibleTo(f.app.main.get()));
    EXPECT_FALSE(f.app.main->PageListVisible());
}

// Every item: the marks, the visible page (or none changed), and the side effects.
struct ItemCase {
    const char* name;
    int bar;
    int item;
    const char* page; // nullptr: the visible page stays
    bool statistics;
    bool settings;
    bool resetListCleared;
    const char* url; // the address opened, or nullptr
    bool dialogShown;
};

class ItemClick : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemClick, DoesItsSteps) {
    const ItemCase c = GetParam();
    // Two watchdogs, because the device bar's item 2 is hidden with only one, and a click on a
    // hidden item does nothing.
    SidebarFixture f(2);
    auto& ui = f.ui();
    XPBar* bar = Bar(ui, c.bar);
    bar->ClickHeader();
    ASSERT_FALSE(bar->Collapsed());
    // Start from a page no item shows, with the flags down and a filled reset list.
    f.app.main->SetActivePage(c.bar == kInfo ? ui.pgPing_Prog : ui.pgHelpPage2);
    QWidget* before = f.app.main->ActivePage();
    // The header click above may already have emptied this list and raised a flag, so all of it is
    // reset just before the item click.
    f.FillResetList();
    f.app.state().SetStatisticsRequestDue(false);
    f.app.state().SetSettingsRequestDue(false);
    f.app.hidDialog->hide();

    bar->ClickItem(c.item);

    EXPECT_EQ(Marks(bar), OnlyMarked(bar, c.item));
    EXPECT_TRUE(f.app.main->PageListVisible());
    if (c.page != nullptr) {
        // Must hold before the page is dereferenced in the next checks.
        ASSERT_NE(f.app.main->ActivePage(), nullptr);
        EXPECT_EQ(f.app.main->ActivePage()->objectName(), QString::fromLatin1(c.page));
        EXPECT_TRUE(f.app.main->ActivePage()->isVisible());
        EXPECT_FALSE(before->isVisible());
    } else {
        EXPECT_EQ(f.app.main->ActivePage(), before);
    }
    EXPECT_EQ(f.app.state().StatisticsRequestDue(), c.statistics);
    EXPECT_EQ(f.app.state().SettingsRequestDue(), c.settings);
    EXPECT_EQ(ui.TimeListBox->count(), c.resetListCleared ? 0 : 2);
    if (c.url != nullptr) {
        // Exactly one address may be opened, and the check also protects the access to the first
        // element.
        ASSERT_EQ(f.app.urls.opened.size(), 1u);
        EXPECT_EQ(f.app.urls.opened[0].toString(), QString::fromLatin1(c.url));
    } else {
        EXPECT_TRUE(f.app.urls.opened.empty());
    }
    EXPECT_EQ(f.app.hidDialog->isVisible(), c.dialogShown);
    if (c.dialogShown) {
        // The dialog must leave the main window usable, so it is neither modal itself nor is
        // another modal window active.
        EXPECT_FALSE(f.app.hidDialog->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The other bars keep their state.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(Bar(ui, b)->Collapsed(), b != c.bar) << kBarNames[b];
    }
}

// ItemCase keeps only the pointer from c_str(), so the string has to live as long as the cases do;
// a temporary would leave the pointer dangling.
const std::string kUpdateUrl = HgBuild::UpdateInfoUrl().toString().toStdString();

INSTANTIATE_TEST_SUITE_P(
    EveryItem, ItemClick,
    ::testing::Values(
        ItemCase{"Device0", kDevice, 0, "pgStatisticHG", true, false, true, nullptr, false},
        ItemCase{"Device1", kDevice, 1, "pgSettings_HG", false, true, false, nullptr, false},
        ItemCase{"Device2", kDevice, 2, nullptr, false, false, false, nullptr, true},
        ItemCase{"Program0", kProgram, 0, "pgPing_Prog", false, false, false, nullptr, false},
        ItemCase{"Program1", kProgram, 1, "pgVideoAdapter_Prog", false, false, false, nullptr,
                 false},
        ItemCase{"Program2", kProgram, 2, "pgSettings_Prog", false, false, false, nullptr, false},
        ItemCase{"Program3", kProgram, 3, nullptr, false, false, false, kUpdateUrl.c_str(), false},
        ItemCase{"Info0", kInfo, 0, "pgHelpPage1", false, false, false, nullptr, false},
        ItemCase{"Info1", kInfo, 1, "pgHelpPage2", false, false, false, nullptr, false},
        ItemCase{"Info2", kInfo, 2, "pgHelpPage3", false, false, false, nullptr, false}),
    [](const ::testing::TestParamInfo<ItemCase>& i) { return std::string(i.param.name); });

// The program bar is never expanded here. The click must raise no signal, show no page and leave
// the bar with no mark at all, which is how it starts.
TEST(Sidebar, ItemsOfACollapsedBarCanNotBeClicked) {
    SidebarFixture f;
    auto& ui = f.ui();
    QSignalSpy spy(ui.JvXPBar2, &XPBar::ItemClick);
    ui.JvXPBar2->ClickItem(2);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(f.app.main->PageListVisible());
    EXPECT_EQ(Marks(ui.JvXPBar2), (std::vector<bool>{false, false, false, false}));
}

TEST(Sidebar, HiddenItemCanNotBeClicked) {
    SidebarFixture f(1);
    auto& ui = f.ui();
    ui.dxWinXPBar1->ClickHeader();
    ui.dxWinXPBar1->ClickItem(2);
    EXPECT_FALSE(f.app.hidDialog->isVisible());
    // The mark on item 0 comes from expanding the bar; the refused click must not move it.
    EXPECT_EQ(Marks(ui.dxWinXPBar1), OnlyMarked(ui.dxWinXPBar1, 0));
}

// Goes through click() on the real buttons instead of ClickHeader and ClickItem, and so also
// covers the connection from the buttons to the rules.
TEST(Sidebar, MouseClicksReachTheRules) {
    SidebarFixture f;
    auto& ui = f.ui();
    ui.dxWinXPBar3->HeaderButton()->click();
    EXPECT_EQ(f.app.main->ActivePage(), ui.pgHelpPage1);
    ui.dxWinXPBar3->ItemButton(2)->click();
    EXPECT_EQ(f.app.main->ActivePage(), ui.pgHelpPage3);
    ui.JvXPBar2->HeaderButton()->click();
    EXPECT_TRUE(ui.dxWinXPBar3->Collapsed());
    EXPECT_EQ(f.app.main->ActivePage(), ui.pgPing_Prog);
    EXPECT_EQ(Marks(ui.JvXPBar2), OnlyMarked(ui.JvXPBar2, 0));
    ui.JvXPBar2->HeaderButton()->click();
    EXPECT_FALSE(f.app.main->PageListVisible());
}

TEST(Sidebar, ExpandingRollsOpenWhileTheStateChangesAtOnce) {
    SidebarFixture f;
    // Has to follow the fixture, whose constructor sets the time to 0.
    XPBar::SetAnimationMs(150);
    auto& ui = f.ui();
    QSignalSpy spy(ui.JvXPBar2, &XPBar::CollapsedChange);
    ui.JvXPBar2->ClickHeader();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(ui.JvXPBar2->Collapsed());
    EXPECT_TRUE(f.app.main->PageListVisible());
    // The event, the state and the page list are already final here, while the bar is still
    // rolling open.
    EXPECT_TRUE(ui.JvXPBar2->Animating());
    // The time is shared by all bars in the process, so it is put back to 0 for the tests after
    // this one.
    XPBar::SetAnimationMs(0);
}

} // namespace

namespace {

// "Видеоадаптеры" runs the adapter-page rule before its page shows: a count that differs from
// the saved one enables the baseline button; the rule never disables it.
TEST(Sidebar, AdapterItemRunsTheAdapterPageRule) {
    struct Case {
        int count;
        int saved;
        bool enabledBefore;
        bool enabledAfter;
    };
    // The count differs upwards and downwards, then matches twice: once with the button off, which
    // stays off, and once with it on, which shows that a match does not turn it off.
    for (const Case c : {Case{3, 2, false, true}, Case{1, 2, false, true}, Case{2, 2, false, false},
                         Case{2, 2, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.count << " vs " << c.saved);
        SidebarFixture f;
        auto& ui = f.ui();
        ui.JvXPBar2->ClickHeader();
        // Set after the program has started, so these counts replace whatever the start stored,
        // and before the click that runs the rule.
        f.app.state().SetAdapterCount(c.count);
        f.app.state().SetSavedAdapterCount(c.saved);
        ui.BitBtn5->setEnabled(c.enabledBefore);
        ui.JvXPBar2->ClickItem(1);
        EXPECT_EQ(ui.BitBtn5->isEnabled(), c.enabledAfter);
        EXPECT_EQ(f.app.main->ActivePage(), ui.pgVideoAdapter_Prog);
    }
}

} // namespace
