/*
 * Saves the reset list as UTF-8 text with CRLF line ends, replacing the target only once
 * everything is written; a failure is logged and thrown as HgError.
 */
#include "device/StatisticsFile.h"

#include "app/ErrorGuard.h"
#include "log/Log.h"

#include <QSaveFile>

void WriteStatisticsFile(const QString& fileName, const QStringList& lines) {
    QSaveFile file(fileName);
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toUtf8();
        content += "\r\n";
    }
    // The first failing step ends the chain; without a commit, QSaveFile discards its temporary
    // file and the old one stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        // commit() alone renames even when the buffered data met a full disk.
        !file.flush() || !file.commit()) {
        qCWarning(lcSettings).noquote()
            << "reset list not written to" << fileName << "-" << file.errorString();
        throw HgError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    }
}
