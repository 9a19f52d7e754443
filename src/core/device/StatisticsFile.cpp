/*
 * Builds the whole text in memory and hands it to ReplaceFileContent in one call; a failure is
 * both logged and thrown. An empty list gives empty content, not an error.
 */
#include "core/device/StatisticsFile.h"

#include "core/HgError.h"
#include "core/Log.h"
#include "core/settings/FileReplace.h"

void WriteStatisticsFile(const QString& fileName, const QStringList& lines) {
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toUtf8();
        content += "\r\n";
    }
    QString reason;
    if (!ReplaceFileContent(fileName, content, &reason)) {
        qCWarning(lcSettings).noquote() << "reset list not written to" << fileName << "-" << reason;
        throw HgError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
    }
}
