#include "window/MainWindowLook.h"

#include "window/CheckBoxWrap.h"
#include "window/DevReader.h"
#include "window/Pictures.h"
#include "window/XPBar.h"
#include "ui_DevReader.h"
#include "ui_MainPages.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPalette>

namespace MainWindowLook {

QFont WindowFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // DejaVu Sans, Debian's sans serif, at 11 pixels: lines of 13 pixels.
    font.setPixelSize(11);
    return font;
}

namespace {

// Grounds and lines are painted here rather than by style sheets: a style sheet gives its widget
// and every child under it a style of their own, built and polished at the start. The ground is
// not put in the palette either, where the children would take it and their frames with it.
class GroundPainter final : public QObject {
public:
    GroundPainter(QWidget* w, const QColor& c) : QObject(w), colour_(c) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            QPainter(w).fillRect(w->rect(), colour_);
        }
        return false;
    }

private:
    QColor colour_;
};

void Ground(QWidget* w, const QColor& c) {
    new GroundPainter(w, c);
}

void Ink(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

const QColor kNote(0xff, 0xff, 0xe1);
const QColor kLine(126, 167, 228);

void PaintGrounds(Ui::TMainForm& ui) {
    const QColor page(214, 223, 247);
    for (QWidget* w : {ui.pgStatisticHG, ui.pgSettings_HG, ui.pgPing_Prog, ui.pgVideoAdapter_Prog,
                       ui.pgSettings_Prog}) {
        Ground(w, page);
    }
    // A dark theme's light texts would be unreadable on the light grounds.
    for (QWidget* w : {ui.pgStatisticHG, ui.pgSettings_HG, ui.pgPing_Prog, ui.pgVideoAdapter_Prog,
                       ui.pgSettings_Prog, ui.pgHelpPage1, ui.pgHelpPage2, ui.pgHelpPage3}) {
        w->setPalette(PagePalette());
    }
    Ground(ui.JvGroupHeader1, kLine);
    // The sidebar's frame is drawn in the frame's text colour; what it holds keeps its own.
    const QColor text = ui.sbxWinXPBar->palette().color(QPalette::WindowText);
    Ink(ui.cntWinXPBar, kLine);
    Ink(ui.sbxWinXPBar, text);
}

} // namespace

QPalette PagePalette() {
    const QColor ink(Qt::black), white(Qt::white), face(239, 239, 239);
    // Greyed texts stay at 4.5:1 on the page ground (214, 223, 247) and on white.
    const QColor grey(96, 96, 96);
    QPalette pal(ink, face, white, QColor(160, 160, 160), QColor(200, 200, 200), ink, white, white,
                 face);
    pal.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    pal.setColor(QPalette::ToolTipText, ink);
    pal.setColor(QPalette::PlaceholderText, grey);
    pal.setColor(QPalette::Link, QColor(0, 0, 0xee));
    // White on the selection at 7:1.
    pal.setColor(QPalette::Highlight, QColor(0, 90, 160));
    pal.setColor(QPalette::HighlightedText, white);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, grey);
    }
    pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(120, 120, 120));
    return pal;
}

void Apply(TMainForm& form) {
    auto& ui = *form.ui;
    form.setWindowIcon(Pictures::ProgramIcon());
    PaintGrounds(ui);

    const QPalette pal = QApplication::palette();
    XPBarColors device;
    device.headerTo = QColor(214, 223, 247);
    device.hotTrack = Qt::black;
    ui.dxWinXPBar1->SetColors(device);
    ui.dxWinXPBar1->SetIcon(Pictures::BarIcon(0));

    XPBarColors program;
    program.border = pal.color(QPalette::Dark);
    program.hotTrack = Qt::black;
    ui.JvXPBar2->SetColors(program);
    ui.JvXPBar2->SetIcon(Pictures::BarIcon(1));

    XPBarColors info;
    info.border = QColor(128, 128, 128);
    info.body = pal.color(QPalette::ToolTipBase);
    info.headerFrom = pal.color(QPalette::Button);
    info.headerTo = pal.color(QPalette::WindowText);
    info.separator = pal.color(QPalette::WindowText);
    info.hotTrack = QColor();
    ui.dxWinXPBar3->SetColors(info);
    ui.dxWinXPBar3->SetIcon(Pictures::BarIcon(2));

    DrawPictures(form);
}

void ApplyToPages(Ui::TMainPages& ui) {
    Ground(ui.JvXPContainer2, kNote);
    for (QWidget* memo : {ui.Memo1, ui.Memo2, ui.Memo3}) {
        // Its frame takes its colour from the ground, as under the style sheet it replaces.
        QPalette pal = memo->palette();
        pal.setColor(QPalette::Window, kNote);
        pal.setColor(QPalette::Base, kNote);
        memo->setPalette(pal);
    }
    Ink(ui.StaticText2, Qt::blue);
    // The sub-option under CheckBox5 is indented, and its caption is the longest one-line one.
    QFont smaller = WindowFont();
    smaller.setPixelSize(10);
    ui.JvXPCheckbox1->setFont(smaller);
    // Two lines high: the caption wraps.
    CheckBoxWrap::Apply(ui.CheckBox7);
    ui.BitBtn1->setIcon(Pictures::PingButtonImage(true));
    ui.BitBtn4->setIcon(Pictures::PingButtonImage(false));
    for (QPushButton* b : {ui.BitBtn1, ui.BitBtn4}) {
        b->setIconSize(QSize(32, 32));
    }
}

void DrawPictures(TMainForm& form) {
    auto& ui = *form.ui;
    const qreal dpr = form.devicePixelRatioF();
    // Each picture lies over the banner at its own place, so each shows that part of it.
    const QPoint origin = ui.Image1->pos();
    const QPixmap canvas = Pictures::BuildBannerCanvas(dpr);
    for (QLabel* label :
         {ui.Image1, ui.Image3, ui.Image8, ui.Image4, ui.Image5, ui.Image6, ui.Image7}) {
        label->setPixmap(Pictures::CutBanner(canvas, QRect(label->pos() - origin, label->size())));
    }
    ui.Image2->setPixmap(Pictures::Map(dpr));
}

} // namespace MainWindowLook
