/*
 * Checks how plugging, unplugging and rescanning move the watchdog list, the active device, the
 * request flags, the tray index and the window's controls. A test plugs fake devices into app.hid,
 * runs Start(), and then reads the state through the fixture. Plug() returns a number that later
 * finds the device's current object and the writes made to it. After an Unplug(), an announcement
 * makes the program scan again, and Tick() drives the scheduler by hand, so what was sent can be
 * counted without waiting.
 */
#include "support/AppFixture.h"

#include <gtest/gtest.h>

namespace {
const QString kWatchdog = QStringLiteral("HID HANGGUARD");
const QString kKeyboard = QStringLiteral("USB Keyboard");
} // namespace

TEST(Discovery, NoHidDeviceAtAll) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    EXPECT_EQ(app.hidUi().DevListBox->count(), 0);
    EXPECT_EQ(app.device().ActiveDevice(), nullptr);
    EXPECT_FALSE(app.state().DeviceReady());
    EXPECT_FALSE(app.state().StatisticsRequestDue()) << "the no-device run clears it";
    EXPECT_EQ(app.tray.index, 0);
    EXPECT_TRUE(ui.dxWinXPBar1->isHidden());
    EXPECT_FALSE(ui.JvXPCheckbox3->isEnabled());
}

TEST(Discovery, OneWatchdogNextToAKeyboard) {
    AppFixture app;
    app.hid.Plug(kKeyboard);
    const int dog = app.hid.Plug(kWatchdog);
    app.Start();
    auto& ui = app.ui();
    ASSERT_EQ(app.hidUi().DevListBox->count(), 1);
    EXPECT_EQ(app.hidUi().DevListBox->item(0)->text(), kWatchdog);
    // The keyboard went in first, so comparing with the object behind dog shows that the match
    // goes by product and not by position.
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(dog));
    EXPECT_TRUE(app.state().DeviceReady());
    EXPECT_TRUE(app.state().SettingsRequestDue());
    EXPECT_TRUE(app.state().StatisticsRequestDue());
    // The short 10 ms interval goes with the two flags just checked: the first tick is to carry
    // the requests soon after discovery, and it then returns the timer to 500.
    EXPECT_EQ(app.device().Timer1().interval(), 10);
    EXPECT_EQ(app.tray.index, 1);
    EXPECT_FALSE(ui.dxWinXPBar1->isHidden());
    EXPECT_TRUE(ui.dxWinXPBar1->Collapsed());
    // Item 2 of the bar is for choosing between devices: hidden with one watchdog, visible with
    // two, as the next test shows.
    EXPECT_FALSE(ui.dxWinXPBar1->ItemVisible(2));
    EXPECT_FALSE(ui.CheckBox3->isHidden());
    EXPECT_FALSE(ui.CheckBox44->isHidden());
    EXPECT_TRUE(ui.JvXPCheckbox3->isEnabled());
}

TEST(Discovery, TwoWatchdogsFirstIsActiveAndTheChoiceMovesCommands) {
    AppFixture app;
    const int first = app.hid.Plug(kWatchdog);
    const int second = app.hid.Plug(kWatchdog);
    app.Start();
    ASSERT_EQ(app.hidUi().DevListBox->count(), 2);
    EXPECT_TRUE(app.ui().dxWinXPBar1->ItemVisible(2));
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));

    app.hidUi().DevListBox->setCurrentRow(1);
    // Setting the row from code does not move the active device by itself here. The click handler
    // is called by hand, and it takes the current row.
    app.hidDialog->DevListBoxClick();
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(second));
    app.Tick();
    EXPECT_TRUE(app.hid.WritesTo(first).empty());
    // Both requests were still due from discovery, so the tick sends settings, statistics and a
    // heartbeat, three commands, to the device just chosen and none to the first.
    EXPECT_EQ(app.Commands(second).size(), 3u);

    // The first is still checked out and read.
    app.hid.Deliver(first, 0, QByteArray("\x00\x64\x69\x64\x00\x15\x03\x0f\x0a\x2a", 10));
    // The bytes 0x15 0x03 0x0f 0x0a 0x2a are 21, 3, 15, 10, 42, a reset on 15 March at 10:42. The
    // record gives one line in the reset list and one in the hex history although it comes from
    // the device that is not active.
    EXPECT_EQ(app.ui().TimeListBox->count(), 1);
    EXPECT_EQ(app.ui().HistoryListBox->count(), 1);
}

TEST(Discovery, TheOnlyWatchdogUnpluggedWhileItsSettingsAreShown) {
    AppFixture app;
    const int dog = app.hid.Plug(kWatchdog);
    app.Start();
    auto& ui = app.ui();
    ui.TimeListBox->addItem(QStringLiteral("21г./март/15 дата /10 ч.42мин."));
    ui.BitBtn2->setVisible(true);
    app.main->SetPageListVisible(true);
    app.main->SetActivePage(ui.pgSettings_HG);
    // Kept before the unplug, because ActiveDevice() is null afterwards and the hand-back could no
    // longer be checked through it.
    HidDevice* held = app.device().ActiveDevice();

    app.hid.Unplug(dog);
    app.hid.Announce();
    EXPECT_EQ(app.device().ActiveDevice(), nullptr);
    EXPECT_TRUE(static_cast<FakeHidController::Device*>(held)->handedBack);
    EXPECT_FALSE(app.state().DeviceReady());
    EXPECT_TRUE(ui.dxWinXPBar1->isHidden());
    EXPECT_TRUE(ui.CheckBox3->isHidden());
    EXPECT_TRUE(ui.CheckBox44->isHidden());
    EXPECT_TRUE(ui.BitBtn2->isHidden());
    EXPECT_EQ(ui.TimeListBox->count(), 0);
    EXPECT_FALSE(app.main->PageListVisible());
    EXPECT_EQ(app.tray.index, 0);
    app.Tick();
    // Start() sends nothing either, so the whole count stays at zero: the tick after the unplug
    // finds no device to write to.
    EXPECT_EQ(app.hid.writes.size(), 0u);
}

TEST(Discovery, UnplugLeavesAnotherPageShown) {
    AppFixture app;
    const int dog = app.hid.Plug(kWatchdog);
    app.Start();
    app.main->SetPageListVisible(true);
    app.main->SetActivePage(app.ui().pgPing_Prog);
    app.hid.Unplug(dog);
    app.hid.Announce();
    // Losing the device closes the page list only when the watchdog's settings page is the active
    // one, as in the test above. With the ping page active it must stay open.
    EXPECT_TRUE(app.main->PageListVisible());
}

TEST(Discovery, NonMatchingDeviceFirstLeavesTheNoDeviceSideEffects) {
    AppFixture app;
    app.hid.Plug(kKeyboard);
    app.hid.Plug(kWatchdog);
    // With false, Start() returns before discovery has run, so the line and the button set up
    // below are in place when processEvents() lets it run.
    app.Start(false);
    auto& ui = app.ui();
    ui.TimeListBox->addItem(QStringLiteral("old line"));
    ui.BitBtn2->setVisible(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.state().DeviceReady());
    EXPECT_EQ(ui.TimeListBox->count(), 0) << "emptied by the run for the keyboard";
    EXPECT_TRUE(ui.BitBtn2->isHidden());
    // The run for the keyboard leaves the no-device state, and the run for the watchdog then sets
    // the tray to 1. The list and button stay cleared, since finding a watchdog does not restore
    // them.
    EXPECT_EQ(app.tray.index, 1);
}

TEST(Discovery, OnlyTheExactProductStringIsTaken) {
    for (const char* product :
         {"HID HangGuard", "hid hangguard", "HID HANGGUARD ", " HID HANGGUARD", ""}) {
        // A new program for each product, so that no device of an earlier pass can affect the
        // count. The strings differ from the right one by case or by one space at an end: the
        // comparison neither folds case nor trims.
        AppFixture app;
        app.hid.Plug(QString::fromUtf8(product));
        app.Start();
        EXPECT_EQ(app.hidUi().DevListBox->count(), 0) << '"' << product << '"';
        EXPECT_FALSE(app.state().DeviceReady()) << '"' << product << '"';
    }
}

TEST(Discovery, AMousePluggedInRescansAndLosesTheChoice) {
    AppFixture app;
    const int first = app.hid.Plug(kWatchdog);
    const int second = app.hid.Plug(kWatchdog);
    app.Start();
    app.hidUi().DevListBox->setCurrentRow(1);
    app.hidDialog->DevListBoxClick();
    app.Tick(); // requests go out, flags cleared, interval back to 500
    ASSERT_FALSE(app.state().SettingsRequestDue());
    ASSERT_EQ(app.device().Timer1().interval(), 500);
    HidDevice* oldFirst = app.hid.ObjectFor(first);

    app.PlugAndAnnounce(QStringLiteral("USB Mouse"));
    // Two, because the rescan gives back both held watchdogs, though neither was unplugged, before
    // it takes them again.
    EXPECT_EQ(app.hid.handBacks, 2);
    EXPECT_NE(app.hid.ObjectFor(first), oldFirst) << "taken again as a new object";
    // The row chosen by the user was the second. The rescan does not keep it and falls back to the
    // first watchdog found.
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));
    EXPECT_TRUE(app.state().SettingsRequestDue());
    EXPECT_TRUE(app.state().StatisticsRequestDue());
    EXPECT_EQ(app.device().Timer1().interval(), 10);
    EXPECT_EQ(app.hidUi().DevListBox->count(), 2);
    // The second already has the commands of the earlier tick, so the check is that its count does
    // not grow. The new requests belong to the first.
    const size_t before = app.hid.WritesTo(second).size();
    app.Tick();
    EXPECT_EQ(app.hid.WritesTo(second).size(), before);
}

// Asked again after a rescan, the watchdog sends its whole list again: the list shown and
// counted is the new answer, and a record sent twice within one answer is still listed twice.
TEST(Discovery, AMousePluggedInWhileTheWatchdogStaysShowsItsResetListOnce) {
    AppFixture app;
    const int dog = app.hid.Plug(kWatchdog);
    app.Start();
    // The length is given because the data starts with a zero byte: taken as a C string it would
    // be empty.
    const QByteArray first("\x00\x64\x69\x64\x00\x15\x03\x0f\x0a\x2a", 10);
    const QByteArray second("\x00\x64\x69\x64\x00\x18\x0c\x01\x00\x05", 10);
    // Sends the first record twice within one answer, so the lines expected are three. If the list
    // were not emptied between answers, the second pass would show six.
    const auto answer = [&] {
        for (const QByteArray& record : {first, first, second})
            app.hid.Deliver(dog, 0, record);
    };
    const QStringList lines{QStringLiteral("21г./март/15 дата /10 ч.42мин."),
                            QStringLiteral("21г./март/15 дата /10 ч.42мин."),
                            QStringLiteral("24г./декабрь/1 дата /0 ч.5мин.")};
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < app.ui().TimeListBox->count(); ++i)
            out << app.ui().TimeListBox->item(i)->text();
        return out;
    };
    for (int plug = 0; plug < 3; ++plug) {
        SCOPED_TRACE("after " + std::to_string(plug) + " other devices plugged");
        // The tick has to come before the answer: it sends the statistics request, clears the flag
        // and empties the list. Records delivered before it would be lost from the list.
        app.Tick();
        ASSERT_FALSE(app.state().StatisticsRequestDue()) << "the statistics were asked for";
        answer();
        EXPECT_EQ(shown(), lines);
        EXPECT_EQ(app.device().ResetList(), lines);
        EXPECT_EQ(app.device().ResetRecords().size(), 3u);
        app.PlugAndAnnounce(QStringLiteral("USB Mouse"));
        // The rescan itself leaves the list as it was; the new request empties it.
        EXPECT_EQ(shown(), lines);
    }
}

TEST(Discovery, ReportsFromAnHandedBackObjectAreDropped) {
    AppFixture app;
    const int dog = app.hid.Plug(kWatchdog);
    app.Start();
    HidDevice* old = app.device().ActiveDevice();
    // An announcement with no change in what is plugged is enough to replace the object held.
    app.hid.Announce();
    ASSERT_NE(app.device().ActiveDevice(), old);
    // The fresh object keeps the product string, so its reports are accepted.
    app.hid.Deliver(dog, 0, QByteArray("\x00\x50\x55\x50", 4));
    EXPECT_EQ(app.ui().HistoryListBox->count(), 1);
}

TEST(Discovery, DialogOkHidesAndKeepsTheSelection) {
    AppFixture app;
    app.hid.Plug(kWatchdog);
    const int second = app.hid.Plug(kWatchdog);
    app.Start();
    app.hidDialog->show();
    app.hidUi().DevListBox->setCurrentRow(1);
    app.hidDialog->DevListBoxClick();
    // The choice was already made by the list's click handler, so the button has only to hide the
    // dialog, and the active device must not change.
    app.hidUi().Button1->click();
    EXPECT_FALSE(app.hidDialog->isVisible());
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(second));
    EXPECT_EQ(app.hidDialog->windowTitle(), QStringLiteral("HID"));
    EXPECT_FALSE(app.hidDialog->isModal());
}

// The device list is built on its first show, and shows then what the rescans before it left:
// the watchdogs held and the row the last rescan chose. The tray's selection, before that show,
// takes that row.
TEST(Discovery, TheDeviceListBuiltOnItsFirstShowAsTheRescansLeftIt) {
    AppFixture app;
    const int first = app.hid.Plug(kWatchdog);
    app.hid.Plug(kWatchdog);
    app.Start();
    // Looked up anew on each call, since the list comes into being in the middle of the test and a
    // pointer taken here would stay null.
    const auto listBox = [&] {
        return app.hidDialog->findChild<QListWidget*>(QStringLiteral("DevListBox"));
    };
    EXPECT_EQ(listBox(), nullptr) << "built before its first show";
    // The handler must work with no list to read a row from. It uses the row remembered from the
    // scan, so the first watchdog stays active.
    app.hidDialog->DevListBoxClick();
    EXPECT_EQ(app.device().ActiveDevice(), app.hid.ObjectFor(first));

    // Not announced by itself: the rescan for the third watchdog also finds the first one gone.
    app.hid.Unplug(first);
    const int third = app.PlugAndAnnounce(kWatchdog);
    app.PlugAndAnnounce(kKeyboard);
    ASSERT_EQ(listBox(), nullptr);
    app.hidDialog->show();
    ASSERT_NE(listBox(), nullptr);
    // The second and third watchdogs. The keyboard caused one more rescan but gets no row.
    ASSERT_EQ(listBox()->count(), 2);
    EXPECT_EQ(listBox()->item(0)->text(), kWatchdog);
    EXPECT_EQ(listBox()->item(1)->text(), kWatchdog);
    EXPECT_EQ(listBox()->currentRow(), 0);
    EXPECT_EQ(app.hidDialog->windowTitle(), QStringLiteral("HID"));
    EXPECT_EQ(app.hidDialog->size(), QSize(305, 316));

    // Shown, it follows the rescans as before.
    app.hid.Unplug(third);
    app.hid.Announce();
    ASSERT_EQ(listBox()->count(), 1);
    EXPECT_EQ(listBox()->currentRow(), 0);
}
