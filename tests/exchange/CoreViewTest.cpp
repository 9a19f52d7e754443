// What the core tells the faces: typed values on its own signals, and a view that agrees with
// them. The service's face: no window in between.

#include "support/CoreTestAccess.h"
#include "fakes/FakeCorePorts.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Builds a report of the fixed length of 64 bytes, with zeros after the given values. The list may
// hold at most 64 of them.
QByteArray Reply(std::initializer_list<int> data) {
    QByteArray r(64, '\0');
    int i = 0;
    for (int b : data) {
        r[i++] = static_cast<char>(b);
    }
    return r;
}

// A core with the service's face on fake ports. The fakes are declared before the core, so they
// are destroyed after it and outlive its use of the ports.
struct ServiceCore {
    FakeCorePorts fakes{QStringLiteral("hangguardd")};
    std::unique_ptr<Core> core;
    int dog = -1;

    explicit ServiceCore(const QByteArray& ini = {}) {
        // The settings file must be complete before the core is made. Leaving this block closes
        // it, which flushes the text to disk.
        if (!ini.isEmpty()) {
            QFile f(fakes.dir.filePath(QStringLiteral("HG.ini")));
            f.open(QIODevice::WriteOnly);
            f.write(ini);
        }
        core = CoreTestAccess::Make(
            fakes.ports,
            [](const QString& message) { ADD_FAILURE() << "error: " << message.toStdString(); },
            CoreFace::Service());
    }
    // Plugs first, so the device is there when the scan starts. The posted events are then
    // delivered at once, and the watchdog is attached on return.
    void Attach() {
        dog = fakes.hid.Plug(QStringLiteral("HID HANGGUARD"));
        core->Start();
        fakes.hid.Start();
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace

TEST(CoreView, TheSettingsReplyCarriesTheWatchdogsCountdownTyped) {
    struct Case {
        int countdownByte, soundByte;
        int index;
        bool soundOn;
        std::optional<int> seconds;
    } cases[] = {
        {0, 1, 0, true, 60}, {9, 0, 9, false, 600}, {255, 1, 0, true, 60}, {10, 2, 10, false, {}}};
    // An index from 0 to 9 means index + 1 minutes: 9 gives 600 seconds. Byte 255 is read as index
    // 0, so 60 seconds, while 10 keeps its index but has no seconds. Sound counts as on only for
    // byte 1; a 2 reads as off, yet the view keeps the raw 2.
    for (const Case& c : cases) {
        ServiceCore s;
        s.Attach();
        ASSERT_FALSE(s.core->View().deviceSettings) << "no reply yet";
        QSignalSpy replied(s.core.get(), &Core::SettingsReplied);
        s.fakes.hid.Deliver(s.dog, 0, Reply({0, 90, 95, 90, c.soundByte, c.countdownByte, 3}));
        ASSERT_EQ(replied.size(), 1) << c.countdownByte;
        const auto told = replied.at(0).at(0).value<DeviceSettings>();
        EXPECT_EQ(told.countdown.index, c.index) << c.countdownByte;
        EXPECT_EQ(told.countdown.Seconds(), c.seconds) << c.countdownByte;
        EXPECT_EQ(told.SoundOn(), c.soundOn) << c.soundByte;
        EXPECT_EQ(told.firmwareVersion, 3);
        const CoreView view = s.core->View();
        ASSERT_TRUE(view.deviceSettings);
        EXPECT_EQ(view.deviceSettings->countdown.index, c.index) << "the view says the same";
        EXPECT_EQ(view.deviceSettings->soundFlag, c.soundByte);
    }
}

TEST(CoreView, TheBaselineIsReadWithoutTheNoneTextAndToldWhenSaved) {
    struct Case {
        const char* ini;
        AdapterBaseline read;
    } cases[] = {
        {"", {0, std::nullopt}},
        {"[Video_card]\nCheckboxVal=2\n[Video_card_Date]\nCheckboxVal=отсутствует\n",
         {2, std::nullopt}},
        {"[Video_card]\nCheckboxVal=3\n[Video_card_Date]\nCheckboxVal=01.02.2024\n",
         {3, QStringLiteral("01.02.2024")}},
        {"[Video_card]\nCheckboxVal=0\n[Video_card_Date]\nCheckboxVal=\n", {0, QString()}},
    };
    // A missing date and the "отсутствует" text both read as no date, but a key with an empty
    // value reads as an empty string, which is a different baseline.
    for (const Case& c : cases) {
        ServiceCore s(QByteArray(c.ini));
        s.fakes.adapters.SetDisplayAdapters(1);
        s.core->Start();
        EXPECT_EQ(s.core->View().baseline, c.read) << c.ini;

        QSignalSpy saved(s.core.get(), &Core::BaselineSaved);
        s.fakes.clock.now = QDateTime(QDate(2025, 7, 4), QTime(8, 0));
        s.core->SaveBaseline();
        // Formatted with the system locale, as the saved day is, so the test holds under any
        // regional setting.
        const QString day = QLocale::system().toString(QDate(2025, 7, 4), QLocale::ShortFormat);
        ASSERT_EQ(saved.size(), 1) << c.ini;
        // The 1 is the number of adapters set above and replaces whatever count the file held.
        const AdapterBaseline want{1, day};
        EXPECT_EQ(saved.at(0).at(0).value<AdapterBaseline>(), want) << c.ini;
        EXPECT_EQ(s.core->View().baseline, want) << c.ini;
    }
}
