#include "core/device/StatisticsFile.h"

#include "core/HgError.h"

#include <QSaveFile>

void WriteStatisticsFile(const QString& fileName, const QStringList& lines) {
    QSaveFile file(fileName);
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toUtf8();
        content += "\r\n";
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        // commit() alone renames even when the buffered data met a full disk.
        !file.flush() || !file.commit()) {
        throw HgError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    }
}
