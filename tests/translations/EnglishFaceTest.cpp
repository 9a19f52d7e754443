#include "support/WaitFor.h"
#include "window/Translations.h"
#include "core/Core.h"
#include "core/ping/PingLine.h"
#include "support/AppFixture.h"
#include "support/ChangelogVersion.h"
#include "translations/WindowTexts.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Every text of the three windows, the main window's pages and the dialogs' controls included
// (built as on their first show).
std::map<QString, QString> AllTexts(AppFixture& app) {
    app.main->BuildPages();
    app.hidDialog->BuildUi();
    app.tool->BuildUi();
    auto texts = WindowTexts(app.main.get());
    texts.merge(WindowTexts(app.hidDialog.get()));
    texts.merge(WindowTexts(app.tool.get()));
    return texts;
}

} // namespace

TEST(EnglishFace, TheWindowsSpeakEnglish) {
    Translations english(Translations::Language::English);
    ASSERT_TRUE(english.Loaded()) << "the English translation is built into the program";
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    EXPECT_EQ(ui.JvXPBar2->Caption(), QStringLiteral("Program version ") + ChangelogVersion());
    EXPECT_EQ(ui.JvXPBar2->ItemCaption(0), QStringLiteral("Connection check"));
    EXPECT_EQ(ui.dxWinXPBar3->Caption(), QStringLiteral("Setup information"));
    EXPECT_EQ(ui.N5->text(), QStringLiteral("Show/Hide"));
    EXPECT_EQ(ui.N6->text(), QStringLiteral("Close the program"));
    EXPECT_EQ(ui.CheckBox5->text(), QStringLiteral("Watch the number of display adapters"));
    // A Linux program: no "Windows" in its options.
    EXPECT_EQ(ui.CheckBox2->text(), QStringLiteral("Start at log-on"));
    EXPECT_EQ(ui.CheckBox1->text(), QStringLiteral("Start hidden"));
    EXPECT_EQ(ui.ComboBox3->itemText(1), QStringLiteral("3 minutes"));
    EXPECT_EQ(ui.StaticText1->text(), QStringLiteral("Found 0"));
    EXPECT_EQ(ui.StaticText3->text(), QStringLiteral("Last record none"));
    EXPECT_EQ(ui.ComboBox1->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(app.hidDialog->windowTitle(), QStringLiteral("HID"));
    EXPECT_EQ(app.tool->windowTitle(), QStringLiteral("Display adapters lost"));

    // No Russian left on any control: a text added without a translation shows up here.
    for (const auto& [where, text] : AllTexts(app)) {
        EXPECT_FALSE(HasCyrillic(text)) << where.toStdString() << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Windows"))) << where.toStdString();
    }

    app.dialogs.answer = false;
    app.main->N6Click();
    ASSERT_EQ(app.dialogs.questions.size(), 1u);
    EXPECT_EQ(app.dialogs.questions[0].text, QStringLiteral("Close the program?"));
    EXPECT_EQ(app.dialogs.questions[0].caption, QStringLiteral("Confirm"));
}

// The tray's word for a watchdog the program may not open is the window's, in its language.
TEST(EnglishFace, TheTrayTellsARefusedWatchdogInEnglish) {
    Translations english(Translations::Language::English);
    ASSERT_TRUE(english.Loaded());
    AppFixture app;
    const int refused = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.hid.plugged[static_cast<size_t>(refused)].openError = QStringLiteral("Permission denied");
    app.Start();
    // Told once the node keeps refusing after its tries.
    ASSERT_TRUE(WaitFor([&] { return !app.tray.messages.empty(); }));
    ASSERT_EQ(app.tray.messages.size(), 1u);
    const QString text = app.tray.messages[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("No access to the watchdog /dev/hidraw0.")))
        << text.toStdString();
    EXPECT_FALSE(HasCyrillic(text)) << text.toStdString();
}

TEST(EnglishFace, DataTextsStayAsTheyAre) {
    Translations english(Translations::Language::English);
    ASSERT_TRUE(english.Loaded());
    AppFixture app;
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    app.Tick();
    auto& ui = app.ui();

    // The reset list, the stored "no baseline" date, the tooltip, HG.ini's keys and values.
    app.hid.Deliver(dog, 0, Report({0, 100, 105, 100, 0, 21, 3, 15, 10, 42}));
    ASSERT_EQ(ui.TimeListBox->count(), 1);
    EXPECT_EQ(ui.TimeListBox->item(0)->text(), QStringLiteral("21г./март/15 дата /10 ч.42мин."));
    app.hid.Deliver(dog, 0, Report({0, 90, 95, 90, 0, 4, 3}));
    EXPECT_EQ(ui.dxWinXPBar1->Caption(), QStringLiteral("HangGuard version 3"));
    EXPECT_EQ(app.state().SavedAdapterDate(), QStringLiteral("отсутствует"));
    // The tooltip's name stays; its line of the watchdog's state speaks the window's language.
    EXPECT_EQ(app.tray.toolTip, QStringLiteral("Nimbus Desk\nWatchdog connected and signalled"));
    ui.CheckBox1->click();
    EXPECT_TRUE(app.ReadIni().contains("[HG_hide]\nCheckboxVal=1")) << app.ReadIni().toStdString();

    // The ping log's lines.
    const QDateTime at(QDate(2024, 3, 15), QTime(10, 42));
    EXPECT_TRUE(PingLine::Failure(QStringLiteral("debian.org"), at)
                    .startsWith(QStringLiteral(" Нет доступа debian.org")));
}

TEST(EnglishFace, RussianIsTheSourceAndTheDefault) {
    // Built without any translator (as every other test does) and with the Russian one: the
    // same texts, every one of them.
    std::map<QString, QString> plain, russian;
    {
        AppFixture app;
        app.Start();
        plain = AllTexts(app);
    }
    {
        Translations ru(Translations::Language::Russian);
        AppFixture app;
        app.Start();
        russian = AllTexts(app);
    }
    EXPECT_EQ(plain, russian);
    EXPECT_EQ(plain[QStringLiteral("JvXPBar2/caption")],
              QStringLiteral("Версия программы ") + ChangelogVersion());
    EXPECT_EQ(plain[QStringLiteral("StaticText3/text")],
              QStringLiteral("Последняя запись отсутствует"));
}
