/*
 * Keeps a hold's end as one decimal line: Save replaces or removes the file, and Load takes a
 * missing or unreadable file as no hold.
 */
#include "platform/linux/HoldFile.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

std::optional<qint64> HoldFile::Load() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 end = file.read(64).trimmed().toLongLong(&ok);
    // Zero, a negative number or text gives nullopt: "0\n" parses, yet is no hold.
    return ok && end > 0 ? std::optional<qint64>(end) : std::nullopt;
}

Outcome HoldFile::Save(std::optional<qint64> end) {
    if (!end) {
        // A file already gone is the state asked for, so ENOENT counts as success.
        if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT) {
            return Fail(QStringLiteral("%1: %2").arg(path_, ErrnoText(errno)));
        }
        return {};
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return ReplaceFileContent(path_, QByteArray::number(*end) + '\n');
}
