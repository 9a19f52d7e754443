#include "window/Pictures.h"

#include "window/BuildSettings.h"
#include "core/Log.h"
#include "window/PixelFile.h"

#include <QFont>
#include <QFontMetrics>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QResource>
#include <algorithm>
#include <cmath>
#include <utility>

static void InitPictureResources() {
    // The resources live in a static library: make sure they are registered.
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)done;
}

namespace {

// A picture the build drew (its file names are those of the build's list), or a null pixmap.
QPixmap Prerendered(const QString& name) {
    const QResource resource(QStringLiteral(":/hg/pre/") + name + QStringLiteral(".pixels"));
    if (!resource.isValid()) {
        return {};
    }
    // In the screen's own format the pixmap takes the unpacked bytes as they are.
    return QPixmap::fromImage(PixelFile::Decode(resource.uncompressedData()));
}

// The build draws the pictures at these ratios; others are drawn when asked for.
QPixmap PrerenderedAt(const char* stem, qreal dpr) {
    for (const int built : {1, 2}) {
        if (dpr == built) {
            QPixmap pixmap =
                Prerendered(QStringLiteral("%1-%2x").arg(QLatin1String(stem)).arg(built));
            pixmap.setDevicePixelRatio(dpr);
            return pixmap;
        }
    }
    return {};
}

// An icon drawn from its SVG at whatever size and scale it is asked for.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(QString stem)
        : stem_(std::move(stem)),
          resource_(QStringLiteral(":/hg/") + stem_ + QStringLiteral(".svg")) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Through a pixmap, so that a size drawn at build time is taken as it is.
        const qreal dpr = painter->device()->devicePixelRatioF();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        // QIcon asks with the size in device pixels already.
        if (scale <= 0) {
            scale = 1;
        }
        QPixmap drawn =
            Prerendered(QStringLiteral("%1-%2x%3").arg(stem_).arg(size.width()).arg(size.height()));
        if (!drawn.isNull()) {
            drawn.setDevicePixelRatio(scale);
            return drawn;
        }
        return Pictures::RenderSvg(resource_, QSizeF(size) / scale, scale);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SvgIconEngine(stem_); }
    QString key() const override { return QStringLiteral("hg-svg"); }

private:
    QString stem_;
    QString resource_;
};

// name: the SVG's file name without ".svg".
QIcon SvgIcon(const QString& name) {
    InitPictureResources();
    return QIcon(new SvgIconEngine(name));
}

QFont SansFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

bool Fits(const QFont& f, const QStringList& lines, const QRect& r) {
    const QFontMetrics fm(f);
    bool fits = fm.height() * lines.size() <= r.height();
    for (const QString& l : lines) {
        fits = fits && fm.horizontalAdvance(l) <= r.width();
    }
    return fits;
}

// The largest font (from maxPx down to the readable size) that fits the lines into the
// rectangle. Every size tried loads a font engine, so the search starts just above the size the
// metrics at maxPx predict (text grows about linearly with the size) instead of walking down
// from maxPx.
QFont Fit(const QStringList& lines, const QRect& r, int maxPx, bool bold) {
    int start = maxPx;
    {
        const QFontMetricsF fm(SansFont(maxPx, bold));
        qreal scale = r.height() / std::max<qreal>(1, fm.height() * lines.size());
        for (const QString& l : lines) {
            scale = std::min(scale, r.width() / std::max<qreal>(1, fm.horizontalAdvance(l)));
        }
        if (scale < 1) {
            start = std::min(maxPx, int(std::ceil(maxPx * scale * 1.1)) + 1);
        }
    }
    for (int px = start; px > Pictures::kReadablePx; --px) {
        const QFont f = SansFont(px, bold);
        if (Fits(f, lines, r)) {
            return f;
        }
    }
    return SansFont(std::min(maxPx, Pictures::kReadablePx), bold);
}

// One text on one line in its frame, as large as fits; one too long even at the readable size
// is cut at its end rather than shrunk into a smudge.
Pictures::BannerText Layout(const QString& text, const QRect& frame, int maxPx, bool bold) {
    const QFont f = Fit(QStringList{text}, frame, maxPx, bold);
    return {frame, text, f, {QFontMetrics(f).elidedText(text, Qt::ElideRight, frame.width())}};
}

void Draw(QPainter& p, const Pictures::BannerText& t, const QColor& colour,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(t.font);
    p.setPen(colour);
    const QFontMetrics fm(t.font);
    const QRect& r = t.frame;
    int y = r.top() + (r.height() - fm.height() * int(t.lines.size())) / 2;
    for (const QString& l : t.lines) {
        p.drawText(QRect(r.left(), y, r.width(), fm.height()), int(align), l);
        y += fm.height();
    }
}

void DrawFitted(QPainter& p, const QRect& r, const QString& text, int maxPx, bool bold,
                const QColor& colour) {
    Draw(p, Layout(text, r, maxPx, bold), colour);
}

const QColor kNavy(11, 42, 107);
const QColor kBlue(33, 93, 198);

} // namespace

namespace Pictures {

QIcon ProgramIcon() {
    return SvgIcon(QStringLiteral("program-icon"));
}

QIcon TrayImage(int index) {
    return SvgIcon(index == 1 ? QStringLiteral("tray-green") : QStringLiteral("tray-red"));
}

QIcon PingButtonImage(bool add) {
    return SvgIcon(add ? QStringLiteral("ping-add") : QStringLiteral("ping-delete"));
}

QIcon BarIcon(int bar) {
    static const char* const names[] = {"bar-device", "bar-program", "bar-info"};
    return SvgIcon(QString::fromLatin1(names[bar < 0 || bar > 2 ? 0 : bar]));
}

static QImage ReadSvg(const QString& resource, const QSize& pixels) {
    InitPictureResources();
    // Through the framework's SVG image plugin, loaded on the first picture the build did not
    // draw: most runs show only those and never load the SVG library.
    QImageReader reader(resource, "svg");
    reader.setScaledSize(pixels);
    QImage image = reader.read();
    if (image.isNull()) {
        // Once: a missing plugin would fail every picture, at every repaint.
        static bool told = false;
        if (!std::exchange(told, true)) {
            qCWarning(lcSession).noquote()
                << "can't draw" << resource << "-" << reader.errorString();
        }
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

QPixmap RenderSvg(const QString& resource, const QSizeF& size, qreal dpr) {
    if (dpr <= 0) {
        dpr = 1;
    }
    QPixmap pixmap = QPixmap::fromImage(ReadSvg(resource, (size * dpr).toSize()));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

BannerTexts BannerTexts::FromBuild() {
    return BannerTexts{HgBuild::CompanyName(),      HgBuild::BusinessLines(),
                       HgBuild::PostalAddress(),    HgBuild::Telephones(),
                       HgBuild::ContactEmail(),     HgBuild::MessengerNumber1(),
                       HgBuild::MessengerNumber2(), HgBuild::MessengerLogin()};
}

QList<BannerText> ContactLayout(const BannerTexts& t) {
    return {Layout(t.email, kEmailRect.adjusted(1, 1, -1, -1), 13, false),
            Layout(t.messenger1, kMessenger1Rect.adjusted(1, 1, -1, -1), 14, true),
            Layout(t.messenger2, kMessenger2Rect.adjusted(1, 1, -1, -1), 14, true),
            Layout(t.messengerLogin, kMessengerLoginRect.adjusted(1, 1, -1, -1), 13, false)};
}

QPixmap Banner(const BannerTexts& t, qreal dpr, const QRect& part) {
    return CutBanner(BannerCanvas(t, dpr), part);
}

QPixmap BannerCanvas(const BannerTexts& t, qreal dpr) {
    InitPictureResources();
    if (dpr <= 0) {
        dpr = 1;
    }
    // The canvas is wide enough for the address line's picture, which reaches past the banner:
    // that strip stays transparent, so the picture shows nothing outside the banner.
    const QRect canvas = QRect({0, 0}, kBannerSize).united(kAddressRect);
    QPixmap full(
        QSize(int(std::ceil(canvas.width() * dpr)), int(std::ceil(canvas.height() * dpr))));
    full.fill(Qt::transparent);
    {
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(dpr, dpr);
        p.fillRect(QRect({0, 0}, kBannerSize), QColor(214, 223, 247));
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(kBannerSize)),
                    ReadSvg(QStringLiteral(":/hg/banner.svg"),
                            QSize(int(std::ceil(kBannerSize.width() * dpr)),
                                  int(std::ceil(kBannerSize.height() * dpr)))));

        DrawFitted(p, QRect(96, 22, 192, 44), t.company, 30, true, kNavy);
        DrawFitted(p, QRect(96, 74, 192, 22),
                   QCoreApplication::translate("Banner", "сторожевые таймеры"), 13, false, kBlue);
        DrawFitted(p, kAddressRect.adjusted(22, 0, -4, 0), t.address, 14, true, kNavy);
        const QRect business(304, 50, 360, 64);
        const int lineH = business.height() / int(std::max<qsizetype>(1, t.business.size()));
        for (int i = 0; i < t.business.size(); ++i) {
            DrawFitted(p,
                       QRect(business.left(), business.top() + i * lineH, business.width(), lineH),
                       QStringLiteral("• ") + t.business[i], 13, false, kNavy);
        }
        const QRect phones(36, 110, 180, 56);
        const int phoneH = phones.height() / int(std::max<qsizetype>(1, t.telephones.size()));
        for (int i = 0; i < t.telephones.size(); ++i) {
            DrawFitted(p, QRect(phones.left(), phones.top() + i * phoneH, phones.width(), phoneH),
                       t.telephones[i], 14, true, kNavy);
        }
        const QColor contactColours[] = {kBlue, kNavy, kNavy, kBlue};
        const QList<BannerText> contacts = ContactLayout(t);
        for (int i = 0; i < contacts.size(); ++i) {
            Draw(p, contacts[i], contactColours[i]);
        }
    }
    full.setDevicePixelRatio(dpr);
    return full;
}

QPixmap CutBanner(const QPixmap& canvas, const QRect& part) {
    const qreal dpr = canvas.devicePixelRatio();
    const QRect px(int(std::floor(part.x() * dpr)), int(std::floor(part.y() * dpr)),
                   int(std::ceil(part.width() * dpr)), int(std::ceil(part.height() * dpr)));
    // A view of the canvas's pixels where they are, not a copy: the parts lie over the banner,
    // and the canvas lives as long as any of them.
    const QImage whole = canvas.toImage();
    const QRect cut = px.intersected(whole.rect());
    if (cut != px || whole.depth() != 32) {
        QPixmap out = canvas.copy(px);
        out.setDevicePixelRatio(dpr);
        return out;
    }
    auto* held = new QImage(whole);
    QImage view(
        held->constBits() + qsizetype(cut.y()) * held->bytesPerLine() + cut.x() * 4, cut.width(),
        cut.height(), held->bytesPerLine(), held->format(),
        [](void* image) { delete static_cast<QImage*>(image); }, held);
    view.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(std::move(view));
}

QPixmap BuildBannerCanvas(qreal dpr) {
    // Drawn at build time in the source's language; another language's line is drawn now.
    const QString line = QStringLiteral("сторожевые таймеры");
    if (QCoreApplication::translate("Banner", "сторожевые таймеры") == line) {
        QPixmap drawn = PrerenderedAt("banner", dpr);
        if (!drawn.isNull()) {
            return drawn;
        }
    }
    return BannerCanvas(BannerTexts::FromBuild(), dpr);
}

QPixmap Map(qreal dpr) {
    if (QPixmap drawn = PrerenderedAt("map", dpr); !drawn.isNull()) {
        return drawn;
    }
    return RenderSvg(QStringLiteral(":/hg/map.svg"), QSize(660, 285), dpr);
}

} // namespace Pictures
