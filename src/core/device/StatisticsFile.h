#pragma once

#include <QString>
#include <QStringList>

// Writes the reset list: one line per item, each ended by CR LF, UTF-8, no header. An existing
// file is replaced only once the new content is complete (rewritten in place when only the file,
// not its folder, may be written), keeping its owner. Raises HgError with the file name and
// the system's reason when the file can't be written.
void WriteStatisticsFile(const QString& fileName, const QStringList& lines);
