// Draws the pictures named on the command line, each from its file name:
//   banner-<ratio>x.pixels  the banner of the build's texts (the language of the source)
//   map-<ratio>x.pixels     the street map
//   <svg name>-<w>x<h>.pixels  one of the program's SVG pictures, w x h device pixels
// each in the form the start loads without decoding (window/PixelFile.h).
#include "window/Pictures.h"
#include "window/PixelFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <cstdio>

namespace {

QPixmap Draw(const QString& name) {
    static const QRegularExpression scaled(QStringLiteral("^(banner|map)-([0-9]+)x\\.pixels$"));
    static const QRegularExpression icon(QStringLiteral("^([a-z-]+)-([0-9]+)x([0-9]+)\\.pixels$"));
    if (const auto m = scaled.match(name); m.hasMatch()) {
        const qreal dpr = m.captured(2).toInt();
        return m.captured(1) == QStringLiteral("banner")
                   ? Pictures::BannerCanvas(Pictures::BannerTexts::FromBuild(), dpr)
                   : Pictures::Map(dpr);
    }
    if (const auto m = icon.match(name); m.hasMatch()) {
        return Pictures::RenderSvg(QStringLiteral(":/hg/") + m.captured(1) + QStringLiteral(".svg"),
                                   QSizeF(m.captured(2).toInt(), m.captured(3).toInt()), 1.0);
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QByteArray picture = PixelFile::Encode(Draw(QFileInfo(path).fileName()).toImage());
        QFile file(path);
        if (picture.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(picture) != picture.size() || !file.flush()) {
            std::fprintf(stderr, "hg_render_pictures: can't draw %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
