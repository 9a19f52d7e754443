// Every text on the pages against its own background, measured on the drawn pixels, in a light
// and a dark theme: at least 4.5:1.

#include "support/AppFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

// Draws each page into an image, finds where each visible widget puts its text, and requires the
// strongest ink colour there to stand out from the commonest colour. TextRect gives a rectangle in
// the widget's own coordinates, the test maps it onto the page image, and Measure turns its pixels
// into one ratio through Contrast and Luminance. The test runs once per Theme. The dark palette
// has to be set before the fixture starts the program, and the earlier palette is put back at the
// end.
double Luminance(QRgb c) {
    // Undoes the sRGB curve for one 0..255 channel: linear near black, a power above it. 0 gives 0
    // and 255 gives 1, so white has luminance 0.2126 + 0.7152 + 0.0722 = 1.
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero: white on
// black gives 1.05 / 0.05 = 21, and equal colours give 1.
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured {
    bool inked = false; // some pixel differs from the background
    double ratio = 1.0;
};

// The most common colour of the rectangle is the text's background; the pixel that stands out
// most from it is the text's ink (the core of a glyph's stem).
Measured Measure(const QImage& shot, const QRect& rect) {
    std::map<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. A rectangle wholly outside leaves no counts, and
    // the result is then not inked with ratio 1.
    const QRect r = rect.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Alpha is forced to opaque so that pixels differing only in alpha count as one
            // colour.
            ++counts[shot.pixel(x, y) | 0xff000000u];
        }
    }
    if (counts.empty()) {
        return {};
    }
    QRgb ground = counts.begin()->first;
    int most = 0;
    for (const auto& [colour, n] : counts) {
        // On a tie the smaller colour value wins, because the map is sorted and only a larger
        // count replaces it.
        if (n > most) {
            most = n;
            ground = colour;
        }
    }
    Measured m;
    for (const auto& [colour, n] : counts) {
        if (colour != ground) {
            m.inked = true;
            // Taking the maximum keeps the paler antialiased edge pixels from lowering the ratio.
            m.ratio = std::max(m.ratio, Contrast(colour, ground));
        }
    }
    return m;
}

// Where a control draws its text, in its own coordinates; empty when it shows none.
QRect TextRect(QWidget* w) {
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        if (c->text().isEmpty()) {
            return {};
        }
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        // The contents rectangle leaves out the indicator, so the colours of the box and its tick
        // are not taken for ink.
        return c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // The caption, inside the bevel; an icon-only button shows no text.
        return b->text().isEmpty() ? QRect() : b->rect().adjusted(4, 4, -4, -4);
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text().isEmpty() || l->pixmap().isNull() == false ? QRect() : l->contentsRect();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel;
        return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->currentText().isEmpty()) {
            return {};
        }
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        // Only the edit field is measured, without the drop-down arrow.
        return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField,
                                          c);
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // A placeholder counts as text too, so an empty edit with a hint is still measured.
        return e->text().isEmpty() && e->placeholderText().isEmpty() ? QRect() : e->contentsRect();
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        return p->toPlainText().isEmpty() ? QRect() : p->viewport()->geometry();
    }
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
        return v->model() == nullptr || v->model()->rowCount() == 0 ? QRect()
                                                                    : v->viewport()->geometry();
    }
    return {};
}

QPalette Dark() {
    // Breeze Dark's colours, as a kdeglobals of that theme gives them to Qt.
    const QColor window(49, 54, 59), text(252, 252, 252), base(35, 38, 41);
    QPalette p(text, window, QColor(70, 76, 83), QColor(20, 22, 24), QColor(40, 44, 48), text,
               Qt::white, base, window);
    p.setColor(QPalette::Highlight, QColor(61, 174, 233));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(161, 169, 177));
    // Setting a role for the Disabled group leaves the active and inactive colours as they are.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(110, 113, 115));
    }
    return p;
}

struct Theme {
    const char* name;
    bool dark;
};

class PageContrast : public ::testing::TestWithParam<Theme> {};

TEST_P(PageContrast, EveryTextOnEveryPageIsAtLeast4p5To1) {
    const QPalette before = QApplication::palette();
    // Being declared before the fixture, this is destroyed after it, and it also runs when the
    // test leaves early through GTEST_SKIP.
    struct Restore {
        QPalette p;
        ~Restore() { QApplication::setPalette(p); }
    } restore{before};
    if (GetParam().dark) {
        QApplication::setPalette(Dark());
    }
    AppFixture app;
    app.adapters.SetDisplayAdapters(2);
    app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    if (!QFontMetrics(app.main->font()).inFontUcs4(0x0416)) {
        GTEST_SKIP() << "no font with Cyrillic (fonts-dejavu-core): texts draw as nothing";
    }
    auto& ui = app.ui();
    app.main->BuildPages();
    // Both lists get a row because TextRect skips a view without rows.
    ui.TimeListBox->addItem(QStringLiteral("Сброс 01.02.2027 10:11:12"));
    ui.ListBox1->addItem(QStringLiteral("127.0.0.1 ответ 1 мс"));
    int measured = 0;
    for (QWidget* page : {ui.pgStatisticHG.get(), ui.pgSettings_HG.get(), ui.pgPing_Prog.get(),
                          ui.pgVideoAdapter_Prog.get(), ui.pgSettings_Prog.get(),
                          ui.pgHelpPage1.get(), ui.pgHelpPage2.get(), ui.pgHelpPage3.get()}) {
        app.main->SetActivePage(page);
        const QImage shot = page->grab().toImage();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const QRect text = TextRect(w);
            // Visibility is judged relative to the page, so a child hidden on it, or inside a
            // hidden container, is passed over.
            if (text.isEmpty() || !w->isVisibleTo(page)) {
                continue;
            }
            SCOPED_TRACE(page->objectName().toStdString() + "/" + w->objectName().toStdString());
            const Measured m = Measure(shot, QRect(w->mapTo(page, text.topLeft()), text.size()));
            EXPECT_TRUE(m.inked) << "no text drawn";
            EXPECT_GE(m.ratio, 4.5);
            ++measured;
        }
    }
    // Guards against passing with hardly anything measured: at least 21 texts over the eight
    // pages.
    EXPECT_GT(measured, 20) << "the pages' texts were found";
}

INSTANTIATE_TEST_SUITE_P(Themes, PageContrast,
                         ::testing::Values(Theme{"Light", false}, Theme{"Dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
