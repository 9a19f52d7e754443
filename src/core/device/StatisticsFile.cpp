/*
 * Builds the whole text in memory and hands it over in one call; a failure is logged with its
 * reason, then raised as HgError for the caller to handle.
 */
#include "core/device/StatisticsFile.h"

#include "core/HgError.h"
#include "core/Log.h"
#include "base/FileReplace.h"

void WriteStatisticsFile(const QString& fileName, const QStringList& lines) {
    QByteArray content;
    for (const QString& line : lines) {
        content += line.toUtf8();
        content += "\r\n";
    }
    if (const Outcome written = ReplaceFileContent(fileName, content); !written) {
        qCWarning(lcSettings).noquote()
            << "reset list not written to" << fileName << "-" << written.Why();
        throw HgError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, written.Why()));
    }
}
