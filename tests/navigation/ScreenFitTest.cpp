// The main window on a screen smaller than it (a scale factor of 2 on 1280 x 1024 leaves
// 640 x 512): it stays on the screen, its contents scroll, and every control can be reached.
// Run with QT_SCALE_FACTOR=2 on a 1280 x 1024 offscreen screen.

#include "support/AppFixture.h"

#include "window/ScreenFit.h"
#include "window/XPBar.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QRect InViewport(QScrollArea& area, QWidget* w) {
    return QRect(w->mapTo(area.viewport(), QPoint(0, 0)), w->size());
}

} // namespace

TEST(SmallScreen, TheWindowStaysOnTheScreenAndItsContentsScroll) {
    AppFixture app;
    app.Start();
    QCoreApplication::processEvents();
    TMainForm& w = *app.main;
    const QRect area = w.screen()->availableGeometry();
    ASSERT_LT(area.width(), 953) << "run with QT_SCALE_FACTOR=2 on a 1280 x 1024 screen";

    EXPECT_LE(w.width(), area.width());
    EXPECT_LE(w.height(), area.height());
    EXPECT_TRUE(area.contains(w.frameGeometry()))
        << "window " << w.frameGeometry().x() << "," << w.frameGeometry().y();
    ASSERT_NE(w.screenFit(), nullptr);
    ASSERT_TRUE(w.screenFit()->Scrolling());
    QScrollArea& scroll = *w.screenFit()->ScrollArea();
    ASSERT_NE(scroll.widget(), nullptr);
    EXPECT_EQ(scroll.widget()->size(), QSize(953, 529)) << "the layout keeps its size";
    // The scroll bars cover the whole layout: its right and bottom edges can be brought in.
    EXPECT_EQ(scroll.horizontalScrollBar()->maximum(), 953 - scroll.viewport()->width());
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 529 - scroll.viewport()->height());
    // The layout inside is as before.
    EXPECT_EQ(app.ui().HistoryList->geometry(), QRect(0, 464, 953, 65));
    EXPECT_EQ(app.ui().Image7->mapTo(scroll.widget(), QPoint(0, 0)), QPoint(848, 128));
}

// Tab to a control off the visible part brings it into view.
TEST(SmallScreen, TheFocusedControlIsScrolledIntoView) {
    AppFixture app;
    app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    XPBar::SetAnimationMs(0);
    TMainForm& w = *app.main;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_NE(w.screenFit(), nullptr);
    ASSERT_NE(w.screenFit()->ScrollArea(), nullptr);
    QScrollArea& scroll = *w.screenFit()->ScrollArea();
    // The program bar's settings page: its controls reach past the bottom of the view.
    app.ui().JvXPBar2->SetCollapsed(false);
    app.ui().JvXPBar2->ClickItem(2);
    QCoreApplication::processEvents();
    int beyond = 0;
    // Down to the page's last control, then on round to its first.
    for (QWidget* target : {static_cast<QWidget*>(app.ui().CheckBox7.get()),
                            static_cast<QWidget*>(app.ui().CheckBox2.get())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        if (!scroll.viewport()->rect().contains(InViewport(scroll, target))) {
            ++beyond;
        }
        for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                            Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), target);
        // In view: whole, or its whole height where it is wider than the view.
        const QRect view = scroll.viewport()->rect();
        const QRect at = InViewport(scroll, target);
        EXPECT_TRUE(at.width() > view.width()
                        ? at.top() >= view.top() && at.bottom() <= view.bottom() &&
                              view.intersects(at)
                        : view.contains(at))
            << "not scrolled into view: " << at.x() << "," << at.y() << " " << at.width() << "x"
            << at.height() << " in " << view.width() << "x" << view.height();
    }
    EXPECT_GT(beyond, 0) << "nothing was out of view: the test shows nothing";
    XPBar::SetAnimationMs(150);
}
