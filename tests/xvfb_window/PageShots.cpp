// A screenshot of the start state and of every page, written under the build folder, each
// reached through the sidebar as a user would.

#include "support/AppFixture.h"

#include "window/XPBar.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Puts the pixel values of the rectangle in a set and gives its size, so a blank area counts 1.
// The loops include right() and bottom(), which QRect defines as the last column and row inside;
// the rectangle must lie within the image.
int Colours(const QImage& image, const QRect& r) {
    std::set<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            seen.insert(image.pixel(x, y));
        }
    }
    return int(seen.size());
}

// The folder is made with its parents when missing; with HG_ARTIFACT_DIR unset or empty, the shots
// go below the system's temporary folder.
QString ShotFolder() {
    QString base = qEnvironmentVariable("HG_ARTIFACT_DIR");
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString folder = base + QStringLiteral("/pages");
    QDir().mkpath(folder);
    return folder;
}

class PageShots : public ::testing::Test {
protected:
    void SetUp() override {
        // With no animation a bar has its final size at once, so a shot can't catch it half open.
        XPBar::SetAnimationMs(0);
        app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app.Start();
    }
    // The duration is static and outlives the fixture, so later tests get 150 ms again.
    void TearDown() override { XPBar::SetAnimationMs(150); }

    QImage Shot(const QString& name) {
        // Layout requests cascade up the parents one posted event at a time.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        QCoreApplication::processEvents();
        const QImage image = app.main->grab().toImage();
        const QString path = ShotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // An unreadable file loads as a null image of size 0 by 0, so the size check shows that
        // the write worked.
        QImage back(path);
        EXPECT_EQ(back.size(), image.size());
        return image;
    }

    AppFixture app;
};

TEST_F(PageShots, StartAndEveryPage) {
    auto& ui = app.ui();
    // x, y, width, height: columns 282 to 647 and rows 1 to 460 of the window.
    const QRect pageArea(282, 1, 366, 460);
    // Taken before the first click: each page's shot is compared with it.
    const QImage start = Shot(QStringLiteral("start"));
    EXPECT_GT(Colours(start, pageArea), 32) << "the pictures show where the pages will be";

    struct Step {
        const char* page;
        QPushButton* button;
        // The fewest colours the page area may show; 2 means the ground and at least one other.
        int minColours;
    };
    const Step steps[] = {
        {"pgStatisticHG", ui.dxWinXPBar1->HeaderButton(), 8},
        {"pgSettings_HG", ui.dxWinXPBar1->ItemButton(1), 8},
        {"pgPing_Prog", ui.JvXPBar2->HeaderButton(), 8},
        {"pgVideoAdapter_Prog", ui.JvXPBar2->ItemButton(1), 8},
        {"pgSettings_Prog", ui.JvXPBar2->ItemButton(2), 8},
        // The help texts on the info-tip background.
        {"pgHelpPage1", ui.dxWinXPBar3->HeaderButton(), 2},
        {"pgHelpPage2", ui.dxWinXPBar3->ItemButton(1), 2},
        {"pgHelpPage3", ui.dxWinXPBar3->ItemButton(2), 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        s.button->click();
        ASSERT_TRUE(app.main->PageListVisible());
        ASSERT_EQ(app.main->ActivePage()->objectName(), QString::fromLatin1(s.page));
        const QImage shot = Shot(QString::fromLatin1(s.page));
        EXPECT_NE(shot.copy(pageArea), start.copy(pageArea)) << "the page covers the pictures";
        EXPECT_GE(Colours(shot, pageArea), s.minColours);
        if (QString::fromLatin1(s.page) == QStringLiteral("pgPing_Prog")) {
            // The add and delete buttons show their pictures: green plus, red minus.
            auto count = [&](QWidget* w, auto pred) {
                // The shot is of the whole window, so the button's corner is mapped to window
                // coordinates; one image pixel has to be one widget unit for this.
                const QRect r(w->mapTo(app.main.get(), QPoint(0, 0)), w->size());
                int n = 0;
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    for (int x = r.left(); x <= r.right(); ++x) {
                        n += pred(QColor(shot.pixel(x, y))) ? 1 : 0;
                    }
                }
                return n;
            };
            // The upper bound on the other channel keeps white and light grey out: white has green
            // 255 but also red 255.
            auto green = [](const QColor& c) { return c.green() > 120 && c.red() < 80; };
            auto red = [](const QColor& c) { return c.red() > 170 && c.green() < 80; };
            EXPECT_GT(count(ui.BitBtn1, green), 60);
            EXPECT_GT(count(ui.BitBtn4, red), 60);
        }
        if (QString::fromLatin1(s.page).startsWith(QStringLiteral("pgHelpPage"))) {
            std::map<QRgb, int> counts;
            for (int y = pageArea.top(); y <= pageArea.bottom(); ++y) {
                for (int x = pageArea.left(); x <= pageArea.right(); ++x) {
                    ++counts[shot.pixel(x, y)];
                }
            }
            // The commonest pixel value is taken for the ground, as the text covers less of the
            // area than what is behind it.
            const auto most = std::max_element(counts.begin(), counts.end(),
                                               [](auto a, auto b) { return a.second < b.second; });
            EXPECT_EQ(QColor(most->first), QColor(0xff, 0xff, 0xe1)) << "the ground";
        }
    }
}

TEST_F(PageShots, CyrillicTextIsDrawn) {
    // Without a font that has Cyrillic glyphs the captions draw as nothing, silently.
    EXPECT_TRUE(QFontMetrics(app.main->font()).inFontUcs4(0x0416));
    const QImage start = app.main->grab().toImage();
    XPBar* bar = app.ui().JvXPBar2;
    const QRect header(bar->HeaderButton()->mapTo(app.main.get(), QPoint(0, 0)),
                       bar->HeaderButton()->size());
    const QImage with = start.copy(header);
    // The same header is drawn once more with no caption, so the difference is the text.
    bar->SetCaption(QString());
    const QImage without = app.main->grab().toImage().copy(header);
    EXPECT_NE(with, without);
    // Smoothed letter edges add colours: with 3 in the bare header, the captioned one needs at
    // least 8.
    EXPECT_GT(Colours(with, with.rect()), Colours(without, without.rect()) + 4);
}

} // namespace
