// The main window's properties and layout, its pictures, the links and the copied contacts.

#include "support/AppFixture.h"
#include "window/MainWindowLook.h"

#include "window/BuildSettings.h"
#include "window/Pictures.h"
#include "window/PixelFile.h"
#include "window/XPBar.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// Finds a widget by object name at any depth and gives its rectangle in the form's coordinates, so
// widgets with different parents can be compared. An unknown name gives an empty rectangle, which
// fails the caller's own check under that name instead of crashing.
QRect InForm(const TMainForm& form, const char* name) {
    const auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
    if (w == nullptr) {
        return {};
    }
    return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
}

// The number of distinct colours of a region: a drawn picture or text has many, an empty
// area one.
int Colours(const QImage& image, const QRect& r) {
    // QRect's right and bottom are inclusive, hence the <= in both loops. An empty rectangle runs
    // neither loop and gives 0. The region has to lie inside the image, since the pixels are read
    // without a bounds check here.
    std::set<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            seen.insert(image.pixel(x, y));
        }
    }
    return int(seen.size());
}

TEST(Window, Properties) {
    AppFixture app;
    app.Start();
    TMainForm& w = *app.main;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("HangGuard"));
    EXPECT_EQ(w.size(), QSize(953, 529));
    // A fixed size: no window manager offers to maximize or resize it.
    EXPECT_EQ(w.minimumSize(), QSize(953, 529));
    // Equal minimum and maximum sizes are what fix the size: changing only one of them would make
    // the window resizable in one direction.
    EXPECT_EQ(w.maximumSize(), QSize(953, 529));
    const Qt::WindowFlags f = w.windowFlags();
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    // Lines 13 pixels high, as the original's 8-point "MS Sans Serif".
    EXPECT_EQ(QFontMetrics(w.font()).height(), 13);
    EXPECT_FALSE(w.windowIcon().isNull());
    // Cyrillic text needs a font that has the glyphs; without one it draws as nothing.
    EXPECT_TRUE(QFontMetrics(w.font()).inFontUcs4(0x0416));
}

TEST(Window, Layout) {
    struct Place {
        const char* name;
        QRect rect;
    };
    AppFixture app;
    app.Start();
    app.main->SetPageListVisible(true);
    // The places depend on each other. The sidebar is 281 wide, so the page list starts at x 281;
    // the list is 463 high, so the two-pixel header starts at y 463 and ends at 465. HistoryList
    // starts at 464, one row above that end, and 464 + 65 gives the window height of 529. Moving
    // one entry usually means moving its neighbours.
    for (const Place& p :
         {Place{"cntWinXPBar", {0, 0, 281, 465}}, Place{"JvPageList1", {281, 0, 368, 463}},
          Place{"JvGroupHeader1", {281, 463, 368, 2}}, Place{"Image1", {280, 0, 667, 176}},
          Place{"Image3", {280, 0, 293, 103}}, Place{"Image8", {608, 8, 342, 34}},
          Place{"Image4", {520, 128, 102, 29}}, Place{"Image5", {688, 120, 96, 30}},
          Place{"Image6", {688, 152, 95, 22}}, Place{"Image7", {848, 128, 99, 27}},
          Place{"Image2", {280, 176, 673, 289}}, Place{"HistoryList", {0, 464, 953, 65}}}) {
        EXPECT_EQ(InForm(*app.main, p.name), p.rect) << p.name;
    }
    // isVisibleTo asks whether the widget would show along with the form, so the answer does not
    // depend on the form itself being on the screen.
    EXPECT_FALSE(app.ui().HistoryListBox->isVisibleTo(app.main.get()));
    EXPECT_EQ(app.ui().HistoryList->count(), 0);
    for (QLabel* pic : {app.ui().Image2, app.ui().Image3, app.ui().Image4, app.ui().Image5,
                        app.ui().Image6, app.ui().Image7, app.ui().Image8}) {
        EXPECT_EQ(pic->cursor().shape(), Qt::PointingHandCursor) << pic->objectName().toStdString();
    }
    for (QWidget* page : {app.ui().pgStatisticHG, app.ui().pgSettings_HG, app.ui().pgPing_Prog,
                          app.ui().pgVideoAdapter_Prog, app.ui().pgSettings_Prog,
                          app.ui().pgHelpPage1, app.ui().pgHelpPage2, app.ui().pgHelpPage3}) {
        // Each page is made the active one before it is measured; the expected size is that of
        // JvPageList1 in the table above, so a page fills its list completely.
        app.main->SetActivePage(page);
        EXPECT_EQ(page->size(), QSize(368, 463)) << page->objectName().toStdString();
    }
    for (QPlainTextEdit* memo : {app.ui().Memo1, app.ui().Memo2, app.ui().Memo3}) {
        EXPECT_TRUE(memo->isReadOnly());
    }
}

TEST(Window, LinesInTheSidebarColour) {
    AppFixture app;
    app.Start();
    app.main->SetPageListVisible(true);
    // grab() paints the form and its children into a pixmap, whatever covers the window on the
    // screen. The points below are used directly as pixel coordinates, which holds at a pixel
    // ratio of 1.
    const QImage shot = app.main->grab().toImage();
    const QColor line(126, 167, 228);
    // The sidebar container's frame (top, left and right edges; the list along the bottom lies
    // over its last row), and the page list's line (its first row).
    for (const QPoint p : {QPoint(100, 0), QPoint(0, 300), QPoint(280, 300), QPoint(400, 463)}) {
        // The right edge is at x 280 because the container is 281 wide and starts at 0. Likewise y
        // 463 is the first row below the 463 rows of the page list.
        EXPECT_EQ(QColor(shot.pixel(p)), line) << p.x() << "," << p.y();
    }
}

TEST(Window, GroundsArePaintedWithoutStyleSheets) {
    AppFixture app;
    app.Start();
    app.main->SetPageListVisible(true);
    // A style sheet anywhere would give its widgets a style of their own to build at the start.
    for (QWidget* w : app.main->findChildren<QWidget*>()) {
        EXPECT_TRUE(w->styleSheet().isEmpty()) << w->objectName().toStdString();
        // An empty style sheet on the widget itself is not enough: a sheet on an ancestor or on
        // the application also wraps the widget's style. That wrapper is a private Qt class, so it
        // can only be recognised by its class name.
        EXPECT_STRNE(w->style()->metaObject()->className(), "QStyleSheetStyle")
            << w->objectName().toStdString();
    }
    const QColor page(214, 223, 247), note(0xff, 0xff, 0xe1);
    struct Ground {
        QWidget* page;
        QPoint empty; // a point of the page no control covers
        QColor colour;
    };
    auto& ui = app.ui();
    for (const Ground& g :
         {Ground{ui.pgStatisticHG, {360, 455}, page}, Ground{ui.pgSettings_HG, {360, 455}, page},
          Ground{ui.pgPing_Prog, {360, 455}, page},
          Ground{ui.pgVideoAdapter_Prog, {360, 455}, page},
          Ground{ui.pgSettings_Prog, {360, 455}, page}, Ground{ui.pgHelpPage1, {100, 400}, note},
          Ground{ui.pgHelpPage2, {100, 400}, note}}) {
        // The page is activated first and then grabbed alone, so the sample point is in the page's
        // own coordinates: (360, 455) is close to the bottom right corner of a 368 by 463 page. A
        // control placed over that point would break the check without the ground being wrong.
        app.main->SetActivePage(g.page);
        EXPECT_EQ(QColor(g.page->grab().toImage().pixel(g.empty)), g.colour)
            << g.page->objectName().toStdString();
    }
    // The controls on a page keep the pages' own colours, not the ground: their frames are drawn
    // from them.
    EXPECT_EQ(ui.Edit1->palette().color(QPalette::Window),
              MainWindowLook::PagePalette().color(QPalette::Window));
    EXPECT_EQ(ui.StaticText2->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST(Window, SidebarItemsAreFramedWhenMarkedAndUnderlinedUnderTheMouse) {
    AppFixture app;
    app.Start();
    XPBar* bar = app.ui().JvXPBar2;
    // The setting is static and so holds for every bar in the process. With no animation time the
    // bar can be measured right after it is expanded.
    XPBar::SetAnimationMs(0);
    bar->SetCollapsed(false);
    QPushButton* item = bar->ItemButton(0);
    ASSERT_TRUE(item->isVisibleTo(app.main.get()));
    // Four pixels of padding and a one-pixel border around the caption.
    const QFontMetrics fm(item->font());
    EXPECT_EQ(item->sizeHint().height(), fm.height() + 6);
    // The 10 is the padding and the border on both sides, 2 * (4 + 1). The width is only a lower
    // limit, while the height above has to match exactly.
    EXPECT_GE(item->sizeHint().width(), fm.horizontalAdvance(item->text()) + 10);
    // The leftmost column at half height belongs to the border and never to the caption, so its
    // colour alone tells whether the item is framed.
    const QPoint edge(0, item->height() / 2);
    // Marking another item first shows that the frame colour is absent from an unmarked item.
    // Without this step the check after MarkOnly(0) would also pass if the edge had that colour
    // all the time.
    bar->MarkOnly(1);
    EXPECT_NE(QColor(item->grab().toImage().pixel(edge)), QColor(126, 167, 228));
    bar->MarkOnly(0);
    EXPECT_EQ(QColor(item->grab().toImage().pixel(edge)), QColor(126, 167, 228));
    // Under the mouse the caption turns to the hot-track colour (black on this bar).
    auto darkest = [&] {
        const QImage shot = item->grab().toImage();
        // Starts at the sum for pure white, 765, and keeps the lowest sum of red, green and blue
        // found. Two columns are left out on each side, so the vertical frame lines do not count
        // as caption.
        int least = 255 * 3;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 2; x < shot.width() - 2; ++x) {
                const QColor c(shot.pixel(x, y));
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        }
        return least;
    };
    const int before = darkest();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers the event before it returns, so the next grab already shows the hovered
    // state. The real mouse pointer is not involved.
    QApplication::sendEvent(item, &enter);
    EXPECT_LT(darkest(), before);
    // The comparison with the earlier value shows that the caption got darker; this limit also
    // demands near black. A grey of (20, 20, 20) sums to 60 and would just fail.
    EXPECT_LT(darkest(), 60);
    // Without this the zero set above would carry over into tests that run later in the same
    // process.
    XPBar::SetAnimationMs(150);
}

TEST(Window, PicturesAreDrawn) {
    AppFixture app;
    app.Start();
    const QImage shot = app.main->grab().toImage();
    for (const char* name :
         {"Image1", "Image2", "Image3", "Image4", "Image5", "Image6", "Image7", "Image8"}) {
        // Clipped to the grabbed image because Colours reads every pixel of the rectangle it is
        // given. A picture that is missing gives an empty rectangle, hence 0 colours, and fails
        // the check.
        const QRect r = InForm(*app.main, name).intersected(shot.rect());
        EXPECT_GT(Colours(shot, r), 8) << name;
    }
    // Each part shows the banner at its own place.
    const QImage banner = app.ui().Image1->pixmap().toImage();
    const QImage email = app.ui().Image4->pixmap().toImage();
    const qreal dpr = email.devicePixelRatio();
    // Image4 is at (520, 128) in the form and Image1 at (280, 0), so inside the banner the part
    // starts at (240, 128). QImage::copy counts in device pixels, so both the place and the size
    // are multiplied by the pixel ratio.
    EXPECT_EQ(email, banner.copy(QRect(QPoint(240, 128) * dpr, QSize(102, 29) * dpr)));
}

TEST(Pictures, MarksInTheirColours) {
    auto count = [](const QImage& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // QColor built from a QRgb drops the alpha. A fully transparent pixel reads as
                // black, which none of the colour tests below accepts, so the empty surroundings
                // of a mark are not counted.
                n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
            }
        }
        return n;
    };
    // The three ranges exclude each other: green needs more than 150 where red allows less than
    // 100 and navy less than 70. Blended edge pixels may fall into none of them, which is why the
    // counts below are lower limits and only the wrong colour is held to exactly 0.
    auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 100 && c.blue() < 120; };
    auto red = [](const QColor& c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; };
    auto navy = [](const QColor& c) { return c.blue() > 80 && c.red() < 40 && c.green() < 70; };

    const QImage program = Pictures::ProgramIcon().pixmap(QSize(32, 32), 1.0).toImage();
    EXPECT_EQ(program.size(), QSize(32, 32));
    // The limits belong to the picture size. These are out of 32 * 32 = 1024 pixels, those for the
    // tray marks out of 16 * 16 = 256, so a change of size needs new numbers.
    EXPECT_GT(count(program, navy), 300);
    EXPECT_GT(count(program, green), 60);
    EXPECT_EQ(count(program, red), 0);

    const QImage off = Pictures::TrayImage(0).pixmap(QSize(16, 16), 1.0).toImage();
    const QImage on = Pictures::TrayImage(1).pixmap(QSize(16, 16), 1.0).toImage();
    EXPECT_EQ(off.size(), QSize(16, 16));
    EXPECT_GT(count(off, red), 15);
    EXPECT_EQ(count(off, green), 0);
    EXPECT_GT(count(on, green), 15);
    EXPECT_EQ(count(on, red), 0);
    for (int b = 0; b < 3; ++b) {
        EXPECT_GT(
            Colours(Pictures::BarIcon(b).pixmap(QSize(24, 24), 1.0).toImage(), QRect(0, 0, 24, 24)),
            4)
            << b;
    }
}

TEST(Pictures, PingButtonsShowAPageWithAPlusOrAMinus) {
    auto count = [](const QImage& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
            }
        }
        return n;
    };
    auto green = [](const QColor& c) { return c.green() > 120 && c.red() < 80 && c.blue() < 90; };
    auto red = [](const QColor& c) { return c.red() > 170 && c.green() < 80 && c.blue() < 80; };
    // White is accepted wherever it occurs, so this counts the page and also any white part of the
    // sign.
    auto paper = [](const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; };
    AppFixture app;
    app.Start();
    struct Case {
        QPushButton* button;
        bool add;
    };
    for (const Case& c : {Case{app.ui().BitBtn1, true}, Case{app.ui().BitBtn4, false}}) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        EXPECT_TRUE(c.button->text().isEmpty());
        ASSERT_FALSE(c.button->icon().isNull());
        EXPECT_EQ(c.button->iconSize(), QSize(32, 32));
        // The ratio is passed explicitly, so the image has 32 by 32 pixels whatever screen the
        // test runs on, and the counts stay comparable.
        const QImage img = c.button->icon().pixmap(QSize(32, 32), 1.0).toImage();
        EXPECT_GT(count(img, paper), 150) << "the page";
        EXPECT_GT(count(img, c.add ? green : red), 60) << "the sign";
        EXPECT_EQ(count(img, c.add ? red : green), 0);
        // Drawn for the screen's pixel ratio, not scaled up.
        EXPECT_EQ(c.button->icon().pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
    }
    // The plus has a vertical bar the minus lacks.
    const QImage plus = app.ui().BitBtn1->icon().pixmap(QSize(32, 32), 1.0).toImage();
    const QImage minus = app.ui().BitBtn4->icon().pixmap(QSize(32, 32), 1.0).toImage();
    // A loose limit: the plus picture may have up to 199 fewer white pixels than the minus
    // picture. With 500 in the minus, 301 in the plus would still pass.
    EXPECT_GT(count(plus, paper), count(minus, paper) - 200);
    // The bars of the signs are white themselves. At (23, 19) the plus shows its vertical bar,
    // while the minus has a colour other than white there. The point has to follow if the sign is
    // moved or resized.
    EXPECT_TRUE(paper(QColor(plus.pixel(23, 19))));
    EXPECT_FALSE(paper(QColor(minus.pixel(23, 19))));
}

TEST(Pictures, NothingIsPaintedPastTheBannersRightEdge) {
    AppFixture app;
    app.Start();
    const QImage shot = app.main->grab().toImage();
    const QRect address = InForm(*app.main, "Image8");
    const QRect banner = InForm(*app.main, "Image1");
    // The overhang is what this test is about: the address ends at column 608 + 342 - 1 = 949, the
    // banner at 280 + 667 - 1 = 946. Columns 947 to 949 are therefore checked against column 950.
    // With no overhang the inner loop would run over nothing and the test would pass without
    // checking anything.
    ASSERT_GT(address.right(), banner.right());
    for (int y = address.top(); y <= address.bottom(); ++y) {
        // Right of the banner lies the window's own background, as right of the address picture.
        const QColor window(shot.pixel(address.right() + 1, y));
        for (int x = banner.right() + 1; x <= address.right(); ++x) {
            ASSERT_EQ(QColor(shot.pixel(x, y)), window) << x << "," << y;
        }
    }
    // Rules out that the strip and its reference column agree only because both have the pages'
    // ground colour.
    EXPECT_NE(QColor(shot.pixel(banner.right() + 1, address.top())), QColor(214, 223, 247));
    // The address picture still shows the banner up to its edge.
    EXPECT_NE(QColor(shot.pixel(banner.right(), address.top())),
              QColor(shot.pixel(address.right() + 1, address.top())));
}

// The same pixels, give or take the rounding of a stored picture's semi-transparent edges.
bool SamePixels(const QImage& a, const QImage& b) {
    // The size is compared first because the loops read both images with the bounds of one. Only
    // pixel sizes count here; a different device pixel ratio goes unnoticed, so callers check it
    // separately.
    if (a.size() != b.size()) {
        return false;
    }
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int alpha = std::max(qAlpha(p), qAlpha(q));
            // Premultiplied storage rounds each channel, and undoing it enlarges that error by 255
            // / alpha, so the allowance grows as alpha falls. Opaque pixels get 0 and must match
            // exactly, alpha 128 gets 510 / 128 + 1 = 4, alpha 10 gets 52. At alpha 0 the divisor
            // is raised to 1, which gives 511: the colour of an invisible pixel is ignored and
            // there is no division by zero.
            const int slack = alpha == 255 ? 0 : 2 * 255 / std::max(alpha, 1) + 1;
            if (std::abs(qAlpha(p) - qAlpha(q)) > 1 || std::abs(qRed(p) - qRed(q)) > slack ||
                std::abs(qGreen(p) - qGreen(q)) > slack || std::abs(qBlue(p) - qBlue(q)) > slack) {
                return false;
            }
        }
    }
    return true;
}

TEST(Pictures, TheBuildDrewWhatTheStartShows) {
    // The start takes these from the resources instead of drawing them.
    for (const char* name :
         {"banner-1x", "banner-2x", "map-1x", "map-2x", "program-icon-16x16", "program-icon-32x32",
          "program-icon-64x64", "program-icon-128x128", "tray-red-22x24", "tray-green-22x24",
          "bar-device-18x18", "bar-program-18x18", "bar-info-18x18"}) {
        // The names carry the size or the scale, so a picture added at another size or scale needs
        // its own entry here.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/hg/pre/") + QLatin1String(name) +
                                  QStringLiteral(".pixels")))
            << name;
    }
    // And they are the pictures as they would be drawn now.
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QPixmap banner = Pictures::BuildBannerCanvas(dpr);
        EXPECT_DOUBLE_EQ(banner.devicePixelRatio(), dpr);
        EXPECT_TRUE(
            SamePixels(banner.toImage(),
                       Pictures::BannerCanvas(Pictures::BannerTexts::FromBuild(), dpr).toImage()));
        const QPixmap map = Pictures::Map(dpr);
        EXPECT_DOUBLE_EQ(map.devicePixelRatio(), dpr);
        const QImage svg =
            Pictures::RenderSvg(QStringLiteral(":/hg/map.svg"), QSize(660, 285), dpr).toImage();
        EXPECT_TRUE(SamePixels(map.toImage(), svg));
        // And paints as the picture it is.
        QImage screen(map.size(), QImage::Format_RGB32);
        // The map has the same ratio, so it is painted pixel for pixel. With the ratio left at 1
        // the map would cover only part of this image at 2.0.
        screen.setDevicePixelRatio(dpr);
        // The image has no alpha, so a pixel of the map that is not opaque would let the black
        // through and fail the comparison.
        screen.fill(Qt::black);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&screen);
            p.drawPixmap(0, 0, map);
        }
        EXPECT_TRUE(SamePixels(screen, svg));
    }
    struct Icon {
        QIcon icon;
        const char* svg;
        QSize size;
    };
    // The sizes are mostly those in the list of stored names above. The tray mark at 16 by 16 is
    // not in that list and must still equal the drawing.
    for (const Icon& c : {Icon{Pictures::ProgramIcon(), "program-icon", {16, 16}},
                          Icon{Pictures::ProgramIcon(), "program-icon", {128, 128}},
                          Icon{Pictures::TrayImage(0), "tray-red", {22, 24}},
                          Icon{Pictures::TrayImage(1), "tray-green", {22, 24}},
                          Icon{Pictures::TrayImage(1), "tray-green", {16, 16}},
                          Icon{Pictures::BarIcon(0), "bar-device", {18, 18}},
                          Icon{Pictures::BarIcon(1), "bar-program", {18, 18}},
                          Icon{Pictures::BarIcon(2), "bar-info", {18, 18}}}) {
        SCOPED_TRACE(c.svg);
        const QString svg = QStringLiteral(":/hg/") + QLatin1String(c.svg) + QStringLiteral(".svg");
        EXPECT_TRUE(SamePixels(c.icon.pixmap(c.size, 1.0).toImage(),
                               Pictures::RenderSvg(svg, c.size, 1.0).toImage()));
        // Painted at a ratio of 2, the icon is the one drawn for twice the size.
        QImage painted(c.size * 2, QImage::Format_ARGB32_Premultiplied);
        // A canvas of twice the pixels with a ratio of 2 measures c.size in painter units, so the
        // icon fills it and has to supply 2 by 2 pixels for each unit. An 18 by 18 icon must give
        // 36 by 36 drawn pixels.
        painted.setDevicePixelRatio(2);
        painted.fill(Qt::transparent);
        {
            QPainter p(&painted);
            c.icon.paint(&p, QRect(QPoint(0, 0), c.size));
        }
        painted.setDevicePixelRatio(1);
        EXPECT_TRUE(SamePixels(painted, Pictures::RenderSvg(svg, c.size, 2.0).toImage()));
    }
}

TEST(PixelFile, KeepsEveryPixelAndRefusesWhatIsNotAWholePicture) {
    QImage opaque(3, 2, QImage::Format_RGB32);
    opaque.fill(QColor(10, 200, 30));
    // The odd colour is in the last pixel of the last row, so lost bytes at the end or rows read
    // with the wrong length would show.
    opaque.setPixel(2, 1, qRgb(1, 2, 3));
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 128));
    clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // The third image has an alpha channel but no transparent pixel. By the rule below it has to
    // come back as RGB32, so Decode's format follows the content and not the format that went in.
    for (const QImage& image : {opaque, clear, opaque.convertToFormat(QImage::Format_ARGB32)}) {
        const QByteArray bytes = PixelFile::Encode(image);
        const QImage back = PixelFile::Decode(bytes);
        ASSERT_FALSE(back.isNull());
        // Opaque pictures come back in the screen's opaque format, the pixmap needs no copy.
        EXPECT_EQ(back.format(), image.hasAlphaChannel() && image.pixelColor(0, 0).alpha() != 255
                                     ? QImage::Format_ARGB32_Premultiplied
                                     : QImage::Format_RGB32);
        // Both sides are brought to one format because QImage compares formats too. The exact
        // match holds for the half-transparent image since its values survive premultiplying: 255
        // at alpha 128 is stored as 128 and comes back as 255.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                  image.convertToFormat(QImage::Format_ARGB32));
    }
    const QByteArray good = PixelFile::Encode(opaque);
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray wrongFormat = good;
    // Byte 12 holds the pixel format. Indexed8 is a valid QImage format but not one that Decode
    // accepts, so a mere range check on the number would not do.
    wrongFormat[12] = char(QImage::Format_Indexed8);
    QByteArray huge = good;
    huge[7] = char(0x7f); // width far past any picture: the size no longer matches either
    // Covers no data, a cut inside the first 16 bytes, one byte too few and one too many: the
    // length has to match the picture exactly, not merely suffice.
    for (const QByteArray& bad : {QByteArray(), good.left(15), good.left(good.size() - 1),
                                  good + 'x', wrongMagic, wrongFormat, huge}) {
        EXPECT_TRUE(PixelFile::Decode(bad).isNull()) << bad.size();
    }
    // Bytes that don't start on a word, as a resource may lie.
    const QByteArray shifted = QByteArray(1, 'x') + good;
    // fromRawData does not copy, so Decode really gets an address one byte further on; a plain
    // copy would be aligned again. The array only borrows the bytes, so shifted has to stay alive
    // while it is in use.
    const QImage fromShifted =
        PixelFile::Decode(QByteArray::fromRawData(shifted.constData() + 1, good.size()));
    ASSERT_FALSE(fromShifted.isNull());
    // QImage's 32-bit formats need their rows on a 4-byte boundary, so the pixels cannot simply be
    // used where they lie when the source is misaligned.
    EXPECT_EQ(reinterpret_cast<quintptr>(fromShifted.constBits()) % 4, 0u);
    EXPECT_EQ(fromShifted.pixel(2, 1), qRgb(1, 2, 3));
    // The image lives on after the bytes it came from are gone.
    QImage kept;
    { kept = PixelFile::Decode(PixelFile::Encode(opaque)); }
    EXPECT_EQ(kept.pixel(2, 1), qRgb(1, 2, 3));
}

// A language whose banner line differs from the one the build drew in.
class BannerLineTranslator final : public QTranslator {
public:
    // A QTranslator with no file loaded reports itself as empty. This one makes its texts in
    // translate(), so it has to say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // Every text of the Banner context becomes the same line, whatever its source. All others
        // return their source text, so only the banner changes.
        return QByteArray(context) == "Banner" ? QStringLiteral("watchdog timers")
                                               : QString::fromUtf8(source);
    }
};

TEST(Pictures, BannerInAnotherLanguageIsDrawnAtStart) {
    // Taken before the translator is installed, so this is the banner in the build's own language.
    const QImage built = Pictures::BuildBannerCanvas(1.0).toImage();
    BannerLineTranslator english;
    QCoreApplication::installTranslator(&english);
    const QImage shown = Pictures::BuildBannerCanvas(1.0).toImage();
    const QImage drawn = Pictures::BannerCanvas(Pictures::BannerTexts::FromBuild(), 1.0).toImage();
    // The translator applies to the whole application and has to go before the comparisons, so
    // that nothing after this point sees its texts.
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(shown, drawn);
    // Images of different formats are never equal. Without the conversion this check could pass on
    // the format alone, even with identical pixels.
    EXPECT_NE(shown.convertToFormat(built.format()), built);
}

TEST(Pictures, CrispAtAnyScale) {
    for (const qreal dpr : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(dpr);
        const QPixmap icon = Pictures::ProgramIcon().pixmap(QSize(32, 32), dpr);
        EXPECT_EQ(icon.size(), QSize(32, 32) * dpr);
        const QPixmap banner = Pictures::Banner(Pictures::BannerTexts::FromBuild(), dpr);
        EXPECT_EQ(banner.size(), Pictures::kBannerSize * dpr);
        EXPECT_DOUBLE_EQ(banner.devicePixelRatio(), dpr);
        const QPixmap map = Pictures::Map(dpr);
        // QSize rounds when multiplied: at 1.5 the map is 990 by 428, because 285 * 1.5 = 427.5
        // goes up. Code that cuts the fraction off instead would be one row short.
        EXPECT_EQ(map.size(), QSize(660, 285) * dpr);
    }
    // Drawn, not scaled up: at twice the size the picture has more detail, not just bigger pixels.
    const QImage x1 = Pictures::ProgramIcon().pixmap(QSize(32, 32), 1.0).toImage();
    const QImage x2 = Pictures::ProgramIcon().pixmap(QSize(32, 32), 2.0).toImage();
    // FastTransformation turns each pixel into a plain 2 by 2 block, which is what an enlarged
    // picture would look like. The format is matched so that the inequality below is about pixels
    // only.
    const QImage blown = x1.scaled(x2.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(x2.format());
    EXPECT_NE(x2, blown);
}

TEST(Pictures, BannerIsDrawnFromTheContactTexts) {
    const Pictures::BannerTexts base = Pictures::BannerTexts::FromBuild();
    const QImage a = Pictures::Banner(base, 1.0).toImage();
    // Drawing has to be repeatable, or the differences found below could not be put down to the
    // changed text.
    EXPECT_EQ(a, Pictures::Banner(base, 1.0).toImage());
    struct Change {
        const char* what;
        QString Pictures::BannerTexts::*field;
        QRect where;
    };
    // Each entry pairs a text with the rectangle it may affect. The address rectangle is cut to
    // the banner because its picture is wider than what is left of the banner there.
    for (const Change& c :
         {Change{"email", &Pictures::BannerTexts::email, Pictures::kEmailRect},
          Change{"messenger1", &Pictures::BannerTexts::messenger1, Pictures::kMessenger1Rect},
          Change{"messenger2", &Pictures::BannerTexts::messenger2, Pictures::kMessenger2Rect},
          Change{"login", &Pictures::BannerTexts::messengerLogin, Pictures::kMessengerLoginRect},
          Change{"address", &Pictures::BannerTexts::address,
                 Pictures::kAddressRect.intersected(QRect({0, 0}, Pictures::kBannerSize))}}) {
        SCOPED_TRACE(c.what);
        Pictures::BannerTexts changed = base;
        // The member pointer picks one field of the copy; base stays untouched, so each round
        // differs from it in a single text.
        changed.*c.field = QStringLiteral("xx-77");
        const QImage b = Pictures::Banner(changed, 1.0).toImage();
        EXPECT_NE(a.copy(c.where), b.copy(c.where));
        // Only that part changes.
        QImage outsideA = a, outsideB = b;
        // Painting over the rectangle in both images leaves only the surroundings to compare. The
        // temporary painter ends with the statement, so the image can be read right after it.
        QPainter(&outsideA).fillRect(c.where, Qt::black);
        QPainter(&outsideB).fillRect(c.where, Qt::black);
        EXPECT_EQ(outsideA, outsideB);
        // The text is there: more than the background's few colours.
        EXPECT_GT(Colours(b, c.where), 6);
    }
    Pictures::BannerTexts phones = base;
    phones.telephones = {QStringLiteral("+1 555 0100")};
    // No rectangle is given for the telephones, so this shows only that they affect the picture,
    // not where.
    EXPECT_NE(a, Pictures::Banner(phones, 1.0).toImage());
}

TEST(Links, DoubleClicksOpenTheAddresses) {
    struct Case {
        const char* picture;
        QUrl url;
    };
    for (const Case& c : {Case{"Image3", HgBuild::SecondSiteUrl()},
                          Case{"Image8", HgBuild::MapUrl()}, Case{"Image2", HgBuild::MapUrl()}}) {
        SCOPED_TRACE(c.picture);
        // A new fixture for each picture starts with an empty list of opened addresses, so the
        // count of 1 below belongs to this picture alone.
        AppFixture app;
        app.Start();
        auto* pic = app.main->findChild<QWidget*>(QString::fromLatin1(c.picture));
        ASSERT_NE(pic, nullptr);
        // The right button goes first: had it opened anything, the list would not be empty before
        // the left double click.
        QTest::mouseDClick(pic, Qt::RightButton);
        EXPECT_TRUE(app.urls.opened.empty());
        QTest::mouseDClick(pic, Qt::LeftButton);
        ASSERT_EQ(app.urls.opened.size(), 1u);
        EXPECT_EQ(app.urls.opened[0], c.url);
    }
}

TEST(Links, OtherPicturesOpenNothing) {
    AppFixture app;
    app.Start();
    for (QLabel* pic :
         {app.ui().Image1, app.ui().Image4, app.ui().Image5, app.ui().Image6, app.ui().Image7}) {
        QTest::mouseDClick(pic, Qt::LeftButton);
    }
    EXPECT_TRUE(app.urls.opened.empty());
}

TEST(Links, SecondSiteIsTheFirstPresetPingHost) {
    // Only the host names are compared, so the address may have any scheme and path. The list of
    // presets needs at least one entry for at(0).
    EXPECT_EQ(HgBuild::SecondSiteUrl().host(), HgBuild::PresetPingHosts().at(0));
}

TEST(Clipboard, CopyMenusCopyTheContactTexts) {
    struct Case {
        const char* picture;
        const char* menu;
        QString text;
    };
    // One window serves all four cases, so each round has to undo what could affect the next: the
    // open menu and the clipboard.
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    const std::vector<std::pair<Case, QAction*>> cases = {
        {{"Image4", "PopupMenu1", HgBuild::ContactEmail()}, ui.N1},
        {{"Image5", "PopupMenu2", HgBuild::MessengerNumber1()}, ui.N2},
        {{"Image6", "PopupMenu3", HgBuild::MessengerNumber2()}, ui.N3},
        {{"Image7", "PopupMenu4", HgBuild::MessengerLogin()}, ui.N4}};
    for (const auto& [c, action] : cases) {
        SCOPED_TRACE(c.picture);
        auto* pic = app.main->findChild<QWidget*>(QString::fromLatin1(c.picture));
        auto* menu = app.main->findChild<QMenu*>(QString::fromLatin1(c.menu));
        ASSERT_NE(pic, nullptr);
        ASSERT_NE(menu, nullptr);
        // Checked with ASSERT because the next line takes the first entry without looking.
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0], action);
        EXPECT_EQ(action->text(), QStringLiteral("Скопировать в буфер"));
        // A right click opens the picture's menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                pic->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(pic, &event);
        EXPECT_TRUE(menu->isVisible());
        // Closed by hand, since sending the event opened a popup that no click will dismiss and
        // that would still be open in the next round.
        menu->hide();
        // Overwrites whatever the clipboard held, so the expected text can only come from this
        // action and not from an earlier copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        action->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
    }
}

} // namespace
