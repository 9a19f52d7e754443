// Every text of the three windows fits the room its widget gives it, in the font it is drawn
// with; and the banner's contact texts are drawn whole, on one readable line.

#include "support/AppFixture.h"

#include "window/Pictures.h"
#include "window/Translations.h"
#include "window/XPBar.h"
#include "window/DeviceTexts.h"
#include "text_fit/TextRoom.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

void Settle() {
    // Layout requests cascade up the parents one posted event at a time.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QCoreApplication::processEvents();
}

// Both faces: the Russian texts of the source, and the English translation.
class TextFit : public ::testing::TestWithParam<Translations::Language> {
protected:
    void SetUp() override {
        XPBar::SetAnimationMs(0);
        if (GetParam() == Translations::Language::English) {
            face = std::make_unique<Translations>(GetParam());
            ASSERT_TRUE(face->Loaded());
        }
        // Two watchdogs: the device bar and its third item show.
        app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        // A saved baseline: the adapter page's longest caption.
        app.WriteIni("[Video_card]\nCheckboxVal=12\n[Video_card_Date]\nCheckboxVal=31.12.2024\n");
        app.Start();
        // Without Cyrillic glyphs every caption draws as nothing and measures as nothing.
        ASSERT_TRUE(QFontMetrics(app.main->font()).inFontUcs4(0x0416))
            << "no font with Cyrillic glyphs (fonts-dejavu-core)";
        ASSERT_TRUE(app.ui().dxWinXPBar1->isVisibleTo(app.main.get()));
        app.ui().dxWinXPBar1->SetCaption(DeviceTexts::FirmwareCaption(255));
        Settle();
    }
    void TearDown() override { XPBar::SetAnimationMs(150); }

    std::unique_ptr<Translations> face;
    AppFixture app;
};

TEST_P(TextFit, MainWindowWithEveryBarOpenAndEveryItemMarked) {
    EXPECT_EQ(Describe(Misfits(app.main.get())), "") << "at start";
    for (XPBar* bar : {app.ui().dxWinXPBar1, app.ui().JvXPBar2, app.ui().dxWinXPBar3}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        bar->SetCollapsed(false);
        Settle();
        ASSERT_TRUE(bar->ItemButton(0)->isVisibleTo(app.main.get()));
        for (int i = 0; i < bar->ItemCount(); ++i) {
            bar->MarkOnly(i);
            EXPECT_EQ(Describe(Misfits(app.main.get())), "") << "item " << i << " marked";
        }
    }
}

TEST_P(TextFit, DeviceChoiceAndCountdownWindows) {
    auto& m = app.ui();
    // The countdown window's longest caption: a programmed reboot after the longest choice.
    UserTicks(m.JvXPCheckbox2, true);
    UserChooses(m.ComboBox3, m.ComboBox3->count() - 1);
    app.tool->FormShow();
    ASSERT_FALSE(app.toolUi().StaticText1->text().isEmpty());
    for (QWidget* w :
         {static_cast<QWidget*>(app.hidDialog.get()), static_cast<QWidget*>(app.tool.get())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(Describe(Misfits(w)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, TextFit,
                         ::testing::Values(Translations::Language::Russian,
                                           Translations::Language::English),
                         [](const auto& info) {
                             return info.param == Translations::Language::English ? "English"
                                                                                  : "Russian";
                         });

// The walk catches a caption that no longer fits, whatever kind of widget it is on.
TEST(TextFitWalk, FindsACaptionThatIsTooLong) {
    const QString longer = QStringLiteral(" и ещё одно очень длинное продолжение подписи");
    struct Case {
        const char* widget;
        std::function<void(MainFormWidgets&)> spoil;
    };
    const Case cases[] = {
        {"StaticText4",
         [&](MainFormWidgets& u) { u.StaticText4->setText(u.StaticText4->text() + longer); }},
        {"CheckBox5",
         [&](MainFormWidgets& u) { u.CheckBox5->setText(u.CheckBox5->text() + longer); }},
        {"CheckBox7",
         [&](MainFormWidgets& u) { u.CheckBox7->setText(u.CheckBox7->text() + longer); }},
        {"BitBtn5", [&](MainFormWidgets& u) { u.BitBtn5->setText(u.BitBtn5->text() + longer); }},
        {"GroupBox2",
         [&](MainFormWidgets& u) { u.GroupBox2->setTitle(u.GroupBox2->title() + longer); }},
        {"ComboBox3",
         [&](MainFormWidgets& u) {
             u.ComboBox3->addItem(u.ComboBox3->itemText(0) + longer + longer);
         }},
        {"JvXPBar2",
         [&](MainFormWidgets& u) { u.JvXPBar2->SetCaption(u.JvXPBar2->Caption() + longer); }},
        {"JvXPBar2 item 1",
         [&](MainFormWidgets& u) {
             u.JvXPBar2->ItemButton(1)->setText(u.JvXPBar2->ItemCaption(1) + longer);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        XPBar::SetAnimationMs(0);
        AppFixture app;
        app.Start();
        app.ui().JvXPBar2->SetCollapsed(false);
        Settle();
        ASSERT_EQ(Describe(Misfits(app.main.get())), "");
        c.spoil(app.ui());
        const std::vector<Misfit> found = Misfits(app.main.get());
        ASSERT_EQ(found.size(), 1u) << Describe(found);
        EXPECT_TRUE(found[0].widget.startsWith(QString::fromLatin1(c.widget))) << Describe(found);
        XPBar::SetAnimationMs(150);
    }
}

TEST(BannerText, ContactsAreWholeOnOneReadableLine) {
    const Pictures::BannerTexts texts = Pictures::BannerTexts::FromBuild();
    for (const Pictures::BannerText& t : Pictures::ContactLayout(texts)) {
        SCOPED_TRACE(t.text.toStdString());
        ASSERT_EQ(t.lines.size(), 1);
        EXPECT_EQ(t.lines[0], t.text);
        EXPECT_GE(t.font.pixelSize(), Pictures::kReadablePx);
        EXPECT_TRUE(FitsOneLine(t.font, t.text, t.frame));
    }
}

TEST(BannerText, ATooLongAddressIsCutNotShrunk) {
    Pictures::BannerTexts texts = Pictures::BannerTexts::FromBuild();
    texts.email = QStringLiteral("someone.with.a.long.name@mail.hangguard.example");
    const Pictures::BannerText t = Pictures::ContactLayout(texts).at(0);
    ASSERT_EQ(t.lines.size(), 1);
    EXPECT_EQ(t.font.pixelSize(), Pictures::kReadablePx);
    EXPECT_NE(t.lines[0], t.text);
    EXPECT_TRUE(FitsOneLine(t.font, t.lines[0], t.frame));
}

// The e-mail as drawn: the rows and columns where the banner with the address differs from the
// banner without it.
TEST(BannerText, TheEmailIsDrawnAsOneLineOfReadableSize) {
    const Pictures::BannerTexts texts = Pictures::BannerTexts::FromBuild();
    Pictures::BannerTexts blank = texts;
    blank.email.clear();
    const QImage with = Pictures::Banner(texts, 1.0).toImage();
    const QImage without = Pictures::Banner(blank, 1.0).toImage();
    const QRect frame = Pictures::kEmailRect;
    std::vector<int> rows;
    int left = frame.right(), right = frame.left();
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        bool ink = false;
        for (int x = frame.left(); x <= frame.right(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (ink) {
            rows.push_back(y);
        }
    }
    ASSERT_FALSE(rows.empty());
    const Pictures::BannerText layout = Pictures::ContactLayout(texts).at(0);
    const int inkHeight = rows.back() - rows.front() + 1;
    // One band of ink: as tall as an 11-pixel font's letters, no taller than one line.
    EXPECT_GE(inkHeight, 9);
    EXPECT_LE(inkHeight, QFontMetrics(layout.font).height());
    EXPECT_EQ(int(rows.size()), inkHeight) << "a blank row inside the text: two lines";
    EXPECT_GE(right - left + 1, QFontMetrics(layout.font).horizontalAdvance(texts.email) * 9 / 10);
}

} // namespace
