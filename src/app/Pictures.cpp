/*
 * Draws the program's icons at run time instead of loading image files: both functions pass a size
 * and two colours to Mark, which paints bold letters centred on a filled square.
 */
#include "app/Pictures.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {
QIcon Mark(int size, const QColor& background, const QColor& letters) {
    QPixmap pixmap(size, size);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Letters take half the square: 16 pixels at size 32, 8 at size 16.
    font.setPixelSize(size / 2);
    painter.setFont(font);
    painter.setPen(letters);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("HG"));
    return QIcon(pixmap);
}
} // namespace

namespace Pictures {
QIcon ProgramIcon() { return Mark(32, QColor(0x10, 0x20, 0x60), QColor(0x30, 0xd0, 0x40)); }
QIcon TrayImage(int index) {
    return Mark(16, QColor(0x10, 0x20, 0x60), index == 1 ? QColor(0x30, 0xd0, 0x40) : QColor(0xe0, 0x20, 0x20));
}
} // namespace Pictures
