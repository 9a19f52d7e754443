#include "window/MainWindowLook.h"

#include "window/CheckBoxWrap.h"
#include "window/DevReader.h"
#include "window/Pictures.h"
#include "window/XPBar.h"
#include "ui_DevReader.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QPalette>

namespace MainWindowLook {

QFont WindowFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // DejaVu Sans, Debian's sans serif, at 11 pixels: lines of 13 pixels.
    font.setPixelSize(11);
    return font;
}

void Apply(TMainForm& form) {
    auto& ui = *form.ui;
    form.setWindowIcon(Pictures::ProgramIcon());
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
