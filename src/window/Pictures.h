#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// The program's pictures, drawn from the SVG sources compiled into the program at the size and
// device pixel ratio they are shown at. The sizes the start needs are drawn at build time
// (tools/render-pictures) and taken from the resources as they are.
namespace Pictures {

QIcon ProgramIcon();
// 0: the mark in red (no watchdog), 1: the mark in green (a watchdog attached).
QIcon TrayImage(int index);
// The header icons of the sidebar bars: 0 device bar, 1 program bar, 2 information bar.
QIcon BarIcon(int bar);
// The ping page's buttons: a page of text with a green plus (add) or a red minus (delete).
QIcon PingButtonImage(bool add);

// The texts of the banner; FromBuild takes them from the build settings.
struct BannerTexts {
    QString company;
    QStringList business;
    QString address;
    QStringList telephones;
    QString email;
    QString messenger1;
    QString messenger2;
    QString messengerLogin;
    static BannerTexts FromBuild();
};

// The banner's size and the places of its parts, in banner coordinates.
inline constexpr QSize kBannerSize{667, 176};
inline constexpr QRect kLogoRect{0, 0, 293, 103};
inline constexpr QRect kAddressRect{328, 8, 342, 34};
inline constexpr QRect kEmailRect{240, 128, 102, 29};
inline constexpr QRect kMessenger1Rect{408, 120, 96, 30};
inline constexpr QRect kMessenger2Rect{408, 152, 95, 22};
inline constexpr QRect kMessengerLoginRect{568, 128, 99, 27};

// The smallest text size the banner draws: below it a text is cut at its end instead.
inline constexpr int kReadablePx = 11;

// One text of the banner as it is drawn: its frame, its font and its lines.
struct BannerText {
    QRect frame;
    QString text;
    QFont font;
    QStringList lines;
};
// The contact texts (e-mail, messenger numbers and login) laid out as the banner draws them.
QList<BannerText> ContactLayout(const BannerTexts& texts);

// The whole banner at the given device pixel ratio. Parts outside it (the address line's
// picture runs a little past its right edge) are transparent.
QPixmap Banner(const BannerTexts& texts, qreal dpr, const QRect& part = QRect({0, 0}, kBannerSize));
// The whole banner drawn once, and a part of it cut out (in banner coordinates), for the
// pictures that each show their own part.
QPixmap BannerCanvas(const BannerTexts& texts, qreal dpr);
QPixmap CutBanner(const QPixmap& canvas, const QRect& part);
// The canvas of the build's own texts: as the build drew it where it drew one for this ratio
// and the language shown, else drawn now.
QPixmap BuildBannerCanvas(qreal dpr);
// The street map, at its own size, for a frame of the given size.
QPixmap Map(qreal dpr);

// Renders an SVG resource into a pixmap of size (logical pixels) at the device pixel ratio.
QPixmap RenderSvg(const QString& resource, const QSizeF& size, qreal dpr);

} // namespace Pictures
