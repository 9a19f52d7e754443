/*
 * Checks how a tree of display adapters is built from an adapter source and then shown in a tree
 * widget. The census tests fill a FakeAdapterSource with classes (a description and a key) and
 * with present devices looked up by that key, run TakeAdapterCensus over it and compare nodes,
 * order and count. A class makes a node only when its description equals the display description
 * exactly. The last test leaves the census out and hands a tree made by hand to FillDeviceTree.
 */
#include "core/adapters/Census.h"
#include "window/CensusView.h"
#include "fakes/FakeAdapterSource.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using Device = AdapterSource::PresentDevice;

const QString kDisplay = kDisplayClassDescription;

std::vector<QString> Texts(const CensusTree& tree) {
    std::vector<QString> texts;
    for (const auto& node : tree.classes) {
        texts.push_back(node.text);
    }
    return texts;
}

TEST(Census, TwoAdaptersOfOneClass) {
    FakeAdapterSource source;
    // The display class stands between two others, so taking simply the first or the last class
    // would show up here.
    source.classes = {{"Клавиатура", "kbd"}, {kDisplay, "display"}, {"Диски", "disk"}};
    source.present["kbd"] = {{"Keyboard", ""}};
    source.present["display"] = {{"GPU A", "desc A"}, {"GPU B", "desc B"}};

    const CensusTree tree = TakeAdapterCensus(source);

    ASSERT_EQ(tree.classes.size(), 1u);
    EXPECT_EQ(tree.classes[0].text, kDisplay);
    EXPECT_EQ(tree.classes[0].devices, (std::vector<QString>{"GPU A", "GPU B"}));
    EXPECT_EQ(tree.AdapterCount(), 2);
    // Only the display class's devices are asked for.
    EXPECT_EQ(source.asked, (std::vector<QByteArray>{"display"}));
}

TEST(Census, ClassWithoutPresentDevicesLeavesNoNode) {
    FakeAdapterSource source;
    source.classes = {{kDisplay, "display"}};
    // The key is there with an empty list: the devices could be asked for and there were none, so
    // the node is dropped.
    source.present["display"] = {};

    const CensusTree tree = TakeAdapterCensus(source);

    EXPECT_TRUE(tree.classes.empty());
    EXPECT_EQ(tree.AdapterCount(), 0);
}

TEST(Census, SetThatCannotBeHadKeepsAnEmptyNode) {
    FakeAdapterSource source;
    // No entry in present for "display", unlike the empty list in the test above. That stands for
    // a listing that failed: the node stays, without devices, and adds 0 to the count.
    source.classes = {{kDisplay, "display"}};

    const CensusTree tree = TakeAdapterCensus(source);

    ASSERT_EQ(tree.classes.size(), 1u);
    EXPECT_EQ(tree.classes[0].text, kDisplay);
    EXPECT_TRUE(tree.classes[0].devices.empty());
    EXPECT_EQ(tree.AdapterCount(), 0);
}

TEST(Census, TwoMatchingClassesAreCountedTogetherInClassOrder) {
    FakeAdapterSource source;
    // Of five classes three leave a node: "mouse" fails on its description and "empty" has no
    // devices, while "unreadable" has no entry in present and so keeps an empty node. The count is
    // 1 + 2 + 0 = 3.
    source.classes = {{kDisplay, "first"},
                      {"Мыши", "mouse"},
                      {kDisplay, "second"},
                      {kDisplay, "empty"},
                      {kDisplay, "unreadable"}};
    source.present["first"] = {{"GPU 1", ""}};
    source.present["mouse"] = {{"Mouse", ""}};
    source.present["second"] = {{"GPU 2", ""}, {"GPU 3", ""}};
    source.present["empty"] = {};

    const CensusTree tree = TakeAdapterCensus(source);

    ASSERT_EQ(tree.classes.size(), 3u);
    EXPECT_EQ(tree.classes[0].devices, (std::vector<QString>{"GPU 1"}));
    EXPECT_EQ(tree.classes[1].devices, (std::vector<QString>{"GPU 2", "GPU 3"}));
    EXPECT_TRUE(tree.classes[2].devices.empty());
    EXPECT_EQ(Texts(tree), (std::vector<QString>{kDisplay, kDisplay, kDisplay}));
    EXPECT_EQ(tree.AdapterCount(), 3);
}

class NonMatchingDescription : public ::testing::TestWithParam<const char*> {};

TEST_P(NonMatchingDescription, GivesNoNode) {
    FakeAdapterSource source;
    source.classes = {{QString::fromUtf8(GetParam()), "display"}};
    source.present["display"] = {{"GPU", ""}};

    const CensusTree tree = TakeAdapterCensus(source);

    EXPECT_TRUE(tree.classes.empty());
    EXPECT_EQ(tree.AdapterCount(), 0);
    // The description is compared before any devices are requested, so a class that doesn't match
    // costs no query.
    EXPECT_TRUE(source.asked.empty());
}

// Other case, a blank or tab at either end, the singular, English and the empty text: the
// comparison must neither trim nor fold case.
INSTANTIATE_TEST_SUITE_P(Census, NonMatchingDescription,
                         ::testing::Values("видеоадаптеры", "ВИДЕОАДАПТЕРЫ", "Видеоадаптеры ",
                                           " Видеоадаптеры", "Видеоадаптер", "Видеоадаптеры\t",
                                           "Display adapters", ""));

TEST(Census, EnglishDescriptionsGiveNothing) {
    FakeAdapterSource source;
    source.classes = {{"Display adapters", "display"}, {"Keyboards", "kbd"}, {"", "unknown"}};
    source.present["display"] = {{"GPU", ""}};
    source.present["kbd"] = {{"Keyboard", ""}};

    const CensusTree tree = TakeAdapterCensus(source);

    EXPECT_TRUE(tree.classes.empty());
    EXPECT_EQ(tree.AdapterCount(), 0);
}

TEST(Census, NoClassesAtAll) {
    FakeAdapterSource source;
    EXPECT_EQ(TakeAdapterCensus(source).AdapterCount(), 0);
}

struct NameCase {
    const char* what;
    QString friendlyName;
    QString description;
    QString expected;
};

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, FollowsFriendlyNameThenDescription) {
    const NameCase& c = GetParam();
    EXPECT_EQ(ReadDeviceName({c.friendlyName, c.description}), c.expected);

    // The name reaches the tree, and a device without a name still counts.
    FakeAdapterSource source;
    source.classes = {{kDisplay, "display"}};
    source.present["display"] = {{c.friendlyName, c.description}};
    const CensusTree tree = TakeAdapterCensus(source);
    ASSERT_EQ(tree.classes.size(), 1u);
    // For the nameless cases this expects one empty string, not an empty list, which is why the
    // count below is still 1.
    EXPECT_EQ(tree.classes[0].devices, (std::vector<QString>{c.expected}));
    EXPECT_EQ(tree.AdapterCount(), 1);
}

// These two sit on either side of the length limit, counted in QChars. A name of 256 is kept
// whole; one of 257 is treated as absent rather than cut, so the description is used, or "" when
// that is too long as well.
const QString k256 = QString(256, QChar(u'ж'));
const QString k257 = QString(257, QChar(u'ж'));

INSTANTIATE_TEST_SUITE_P(Census, DeviceName,
                         ::testing::Values(NameCase{"friendly", "NVIDIA GeForce", "PCI 10de:2206",
                                                    "NVIDIA GeForce"},
                                           NameCase{"description", "", "Видеоадаптер PCI 10de:2206",
                                                    "Видеоадаптер PCI 10de:2206"},
                                           NameCase{"neither", "", "", ""},
                                           NameCase{"longest friendly", k256, "desc", k256},
                                           NameCase{"too long friendly", k257, "desc", "desc"},
                                           NameCase{"both too long", k257, k257, ""}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             std::string name = info.param.what;
                             // gtest refuses spaces in parameter names, so "longest friendly"
                             // becomes "longest_friendly".
                             for (char& ch : name) {
                                 if (ch == ' ') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(CensusView, FillsAndExpandsTheTree) {
    CensusTree census;
    // The empty name in the middle must get a row of its own, and the class without devices must
    // still get its top-level item.
    census.classes = {{kDisplay, {"GPU 1", "", "GPU 3"}}, {kDisplay, {}}};
    QTreeWidget view;

    FillDeviceTree(view, census);

    ASSERT_EQ(view.topLevelItemCount(), 2);
    const QTreeWidgetItem* first = view.topLevelItem(0);
    EXPECT_EQ(first->text(0), kDisplay);
    ASSERT_EQ(first->childCount(), 3);
    EXPECT_EQ(first->child(0)->text(0), "GPU 1");
    EXPECT_EQ(first->child(1)->text(0), "");
    EXPECT_EQ(first->child(2)->text(0), "GPU 3");
    // Expansion is state of the view, not of the item: a QTreeWidgetItem expanded before it
    // belongs to a tree stays closed, so the order of steps in the fill matters.
    EXPECT_TRUE(first->isExpanded());
    EXPECT_EQ(view.topLevelItem(1)->childCount(), 0);
}

} // namespace
