// The help pages, the option captions and the ping field's hint, in both faces; the bottom list
// out of the Tab order.

#include "window/Translations.h"
#include "support/AppFixture.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct Face {
    const char* name;
    std::optional<Translations::Language> language; // none: the source, Russian
};

class HelpPages : public ::testing::TestWithParam<Face> {};

QString Trimmed(const QString& caption) {
    return caption.trimmed().remove(QLatin1Char('&'));
}

TEST_P(HelpPages, EachPageHelpsAndTheSettingsPageNamesEverySetting) {
    std::optional<Translations> face;
    if (GetParam().language) {
        face.emplace(*GetParam().language);
        ASSERT_TRUE(face->Loaded());
    }
    AppFixture app;
    app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    auto& ui = app.ui();
    app.main->SetActivePage(ui.pgHelpPage1);
    // Each page holds text of its own, readable only.
    const QString first = ui.Memo1->toPlainText();
    const QString settings = ui.Memo2->toPlainText();
    const QString features = ui.Memo3->toPlainText();
    for (QPlainTextEdit* memo : {ui.Memo1.get(), ui.Memo2.get(), ui.Memo3.get()}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_GT(memo->toPlainText().size(), 200);
    }
    EXPECT_NE(first, settings);
    EXPECT_NE(settings, features);
    // The first-start page names what to do with the tray's exit command as the menu shows it.
    EXPECT_TRUE(first.contains(ui.N6->text())) << first.toStdString();
    // What each setting means: every option of the device's and the program's settings pages,
    // by the caption the user sees there.
    for (const QString& caption :
         {ui.GroupBox2->title(), ui.CheckBox3->text(), ui.CheckBox44->text(), ui.CheckBox2->text(),
          ui.CheckBox1->text(), ui.CheckBox5->text(), ui.JvXPCheckbox1->text(),
          ui.CheckBox7->text()}) {
        EXPECT_TRUE(settings.contains(Trimmed(caption)))
            << Trimmed(caption).toStdString() << " not explained";
    }
}

TEST_P(HelpPages, TheLinuxOptionsSayLogOnAndThePingFieldHasAHint) {
    std::optional<Translations> face;
    if (GetParam().language) {
        face.emplace(*GetParam().language);
        ASSERT_TRUE(face->Loaded());
    }
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    app.main->BuildPages();
    for (const QString& caption : {ui.CheckBox1->text(), ui.CheckBox2->text()}) {
        EXPECT_FALSE(caption.contains(QStringLiteral("Windows"))) << caption.toStdString();
    }
    EXPECT_FALSE(ui.Edit1->placeholderText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faces, HelpPages,
                         ::testing::Values(Face{"Russian", std::nullopt},
                                           Face{"English", Translations::Language::English}),
                         [](const auto& info) { return std::string(info.param.name); });

// The list along the bottom is never written to: Tab never stops there.
TEST(BottomList, IsNoTabStop) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    app.main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.main.get()));
    ui.JvXPBar2->SetCollapsed(false);
    ui.JvXPBar2->ClickItem(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.HistoryList->focusPolicy(), Qt::NoFocus);
    QWidget* start = QApplication::focusWidget();
    bool wrapped = false;
    for (int i = 0; i < 200 && !wrapped; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : app.main.get(),
                        Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), ui.HistoryList.get());
        wrapped = i > 0 && QApplication::focusWidget() == start;
    }
    EXPECT_TRUE(wrapped) << "the Tab chain came round";
}

} // namespace
