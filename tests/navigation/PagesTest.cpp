/*
 * Plays the same events into two windows, one with its pages built beforehand and one that builds
 * them afterwards, and requires the same result from both. PagesRig starts the program with an INI
 * text, two adapters and a watchdog; a Scenario supplies the INI and the steps. PageState turns
 * the named controls into text that can be compared, and the device commands and the INI are
 * compared beside it. A few expected fragments per scenario make sure the two equal states also
 * hold the right content.
 */
#include "core/adapters/Census.h"
#include "support/AppFixture.h"

#include <QStackedWidget>
#include <gtest/gtest.h>
#include <map>
#include <vector>

// The main window's pages are built when the page list is first shown. Whatever happened before
// must show on them as if they had been there from the start.

namespace {

// One watchdog, n display adapters and the options of an INI file; pages built at once or not.
struct PagesRig : AppFixture {
    // The number Plug returned, used to deliver replies and to read back the commands; -1 until
    // the constructor has plugged the watchdog.
    int dog = -1;
    // INI, adapters and watchdog are in place before Start. Building comes before the first Tick,
    // so in the early window even that tick meets finished pages.
    PagesRig(const QByteArray& ini, bool buildFirst) {
        WriteIni(ini);
        Adapters(2);
        dog = hid.Plug(QStringLiteral("HID HANGGUARD"));
        Start();
        if (buildFirst) {
            main->BuildPages();
        }
        Tick();
    }
    void Adapters(int n) { adapters.SetDisplayAdapters(n); }
    void Reply(std::initializer_list<int> data) { hid.Deliver(dog, 0, Report(data)); }
};

// Writes an item before its children, with + for expanded and - for not. An open root with one
// closed child gives "Root+|Child-|", so order and expansion both count in the comparison.
void TreeTexts(const QTreeWidgetItem& item, QString& out) {
    out += item.text(0) + (item.isExpanded() ? QStringLiteral("+") : QStringLiteral("-")) + '|';
    for (int i = 0; i < item.childCount(); ++i) {
        TreeTexts(*item.child(i), out);
    }
}

// What each named control of the pages shows: texts, marks, choices, items, and whether it is
// shown and enabled.
std::map<QString, QString> PageState(TMainForm& form) {
    std::map<QString, QString> state;
    auto* list = form.findChild<QStackedWidget*>(QStringLiteral("JvPageList1"));
    for (QWidget* w : list->findChildren<QWidget*>()) {
        // Controls without a name cannot be matched between two windows, and names starting with
        // qt_ belong to Qt's own inner widgets.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))) {
            continue;
        }
        // isHidden looks at the control's own flag. isVisible would be false for everything on a
        // page that is not in front, and the difference would be lost.
        QString s = QStringLiteral("shown=%1 enabled=%2").arg(!w->isHidden()).arg(w->isEnabled());
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            s += QStringLiteral(" checked=%1 text=%2").arg(box->isChecked()).arg(box->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            s += QStringLiteral(" index=%1").arg(combo->currentIndex());
            for (int i = 0; i < combo->count(); ++i) {
                s += '|' + combo->itemText(i);
            }
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            s += ' ';
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                TreeTexts(*tree->topLevelItem(i), s);
            }
        } else if (auto* items = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < items->count(); ++i) {
                s += '|' + items->item(i)->text();
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            s += QStringLiteral(" text=") + label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            s += QStringLiteral(" text=") + button->text();
        }
        // The map is sorted by name, so the order in which a window created its controls does not
        // matter.
        state[w->objectName()] = s;
    }
    return state;
}

// The commands, a heartbeat that repeats the one before it left out: the program's own timer
// also ticks while a test runs, and how often it has by now is the machine's speed.
std::vector<std::vector<int>> WithoutRepeatedHeartbeats(const std::vector<std::vector<int>>& in) {
    std::vector<std::vector<int>> out;
    for (const auto& c : in) {
        // The size is tested first, as a shorter command has no second number to read.
        const bool heartbeat = c.size() >= 2 && c[0] == 19 && c[1] == 47;
        // Compares with the last command kept, so only an unbroken run of equal heartbeats shrinks
        // to one. Heartbeat, heartbeat, other, heartbeat becomes heartbeat, other, heartbeat.
        if (!(heartbeat && !out.empty() && out.back() == c)) {
            out.push_back(c);
        }
    }
    return out;
}

struct Scenario {
    const char* name;
    QByteArray ini;
    // A plain function pointer, so the lambdas below can capture nothing and work only on the rig
    // they are given. Each one runs twice, once per window.
    void (*steps)(PagesRig&);
    // A few controls and a part of their state, so that equal states are not equally empty.
    std::vector<std::pair<const char*, QString>> expected;
};

// The saved adapter count of 2 equals what PagesRig reports at the start, so a difference appears
// only when a scenario changes the adapters.
const QByteArray kOptions = "[CH_Card]\nCheckboxVal=1\n"
                            "[To_restart_the_PC_programmatically]\nCheckboxVal=1\n"
                            "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=3\n"
                            "[Video_card]\nCheckboxVal=2\n"
                            "[Video_card_Date]\nCheckboxVal=01.02.2024\n";

} // namespace

TEST(Pages, NotBuiltUntilThePageListIsFirstShown) {
    PagesRig rig(kOptions, false);
    rig.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
    EXPECT_FALSE(rig.main->PagesBuilt());
    // The search by name sees only objects that exist, so nullptr shows that the reply was handled
    // without creating these controls.
    EXPECT_EQ(rig.main->findChild<QCheckBox*>(QStringLiteral("CheckBox5")), nullptr);
    EXPECT_EQ(rig.main->findChild<QListWidget*>(QStringLiteral("TimeListBox")), nullptr);

    rig.ui().JvXPBar2->ClickHeader();
    ASSERT_TRUE(rig.main->PageListVisible());
    EXPECT_TRUE(rig.main->PagesBuilt());
    auto* page = rig.main->ActivePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("pgPing_Prog"));
    // Searched below the page and not the window, so a control with the wrong parent is not found.
    auto* hosts = page->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    ASSERT_NE(hosts, nullptr) << "the page's controls lie on the page";
    EXPECT_TRUE(hosts->isVisible());
    EXPECT_EQ(hosts->itemText(0), QStringLiteral("Выключен")) << "the ping monitor has its list";
    EXPECT_TRUE(rig.main->TimerPing.isActive());
    auto* box = rig.main->findChild<QCheckBox*>(QStringLiteral("CheckBox5"));
    ASSERT_NE(box, nullptr);
    // The options were loaded before this box existed, so its mark has to be carried over when the
    // page is built.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->font().pixelSize(), 11) << "the page takes the window's font";
}

TEST(Pages, ShowWhatHappenedBeforeThemAsIfBuiltFromTheStart) {
    const Scenario scenarios[] = {
        {"settings and statistics replies, a changed census",
         kOptions,
         [](PagesRig& r) {
             // After the leading numbers, 1 checks CheckBox3 and 4 becomes the index of ComboBox2.
             r.Reply({0, 90, 95, 90, 1, 4, 3});
             // Read as year, month, day, hour and minute: 21, 3, 15, 10, 42 gives the row for 15
             // March at 10:42. The next reply adds a second row and keeps the first.
             r.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
             r.Reply({0, 100, 105, 100, 0, 24, 12, 1, 0, 5});
             // The new count must be set before Change, which makes the program count again. It
             // finds 3 against the saved 2, so BitBtn5 is enabled.
             r.Adapters(3);
             r.devNodes.Change();
         },
         {{"CheckBox3", "shown=1 enabled=1 checked=1"},
          {"ComboBox2", "index=4"},
          {"TimeListBox", "|21г./март/15 дата /10 ч.42мин.|24г./декабрь/1 дата /0 ч.5мин."},
          {"BitBtn2", "shown=1"},
          {"BitBtn5", "enabled=1"},
          {"StaticText1", "text=Найдено 3"},
          {"StaticText3", "text=Последняя запись 01.02.2024  видеоадаптеры = 2"},
          {"DeviceTreeView", "|GPU 2+|"},
          {"ComboBox3", "shown=1 enabled=1 index=3|2 минуты"},
          {"JvXPCheckbox1", "enabled=1 checked=0"},
          {"JvXPCheckbox3", "enabled=1 checked=0"}}},
        {"keep-on released, then the watchdog unplugged",
         "[HG_COMMUNICATION]\nCheckboxVal=1\n",
         [](PagesRig& r) {
             r.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
             r.Reply({0, 165, 80, 165});
             // The controls that belong to the watchdog end up hidden, even BitBtn2, which a
             // statistics reply shows while the device is there.
             r.hid.Unplug(r.dog);
             r.hid.Announce();
         },
         {{"CheckBox44", "shown=0 enabled=1 checked=0"},
          {"CheckBox3", "shown=0"},
          {"BitBtn2", "shown=0"},
          {"JvXPCheckbox3", "enabled=0"},
          {"CheckBox5", "checked=0"},
          {"ComboBox3", "enabled=0 index=0"},
          {"StaticText3", "text=Последняя запись отсутствует"}}},
        {"statistics cleared, a countdown out of range",
         kOptions,
         [](PagesRig& r) {
             r.Reply({0, 100, 105, 100, 0, 21, 3, 15, 10, 42});
             // Hides BitBtn2 but leaves the row in TimeListBox, so the late window must still show
             // a row that came before the clearing.
             r.Reply({0, 80, 85, 80});
             // 200 has no entry in ComboBox2, so nothing is selected and the index is -1, where
             // the 4 of the first scenario selects index 4.
             r.Reply({0, 90, 95, 90, 0, 200, 1});
         },
         {{"BitBtn2", "shown=0"},
          {"TimeListBox", "|21г./март/15 дата /10 ч.42мин."},
          {"ComboBox2", "index=-1"},
          {"CheckBox3", "shown=1 enabled=1 checked=0"}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        PagesRig first(s.ini, true);
        s.steps(first);
        PagesRig late(s.ini, false);
        s.steps(late);
        // Makes sure no step built the pages on its own, as the two windows would then be tested
        // the same way.
        EXPECT_FALSE(late.main->PagesBuilt());
        late.main->BuildPages();

        const auto built = PageState(*first.main);
        EXPECT_EQ(PageState(*late.main), built);
        EXPECT_EQ(WithoutRepeatedHeartbeats(late.Commands(late.dog)),
                  WithoutRepeatedHeartbeats(first.Commands(first.dog)))
            << "the device is told the same, built or not";
        EXPECT_EQ(late.ReadIni(), first.ReadIni());
        for (const auto& [name, part] : s.expected) {
            const auto it = built.find(QString::fromLatin1(name));
            // Ends the test when the name is missing, since the iterator is read next. Looking in
            // the early window is enough, as both maps were compared above.
            ASSERT_NE(it, built.end()) << name;
            EXPECT_TRUE(it->second.contains(part))
                << name << ": " << it->second.toStdString() << " lacks " << part.toStdString();
        }
    }
}
