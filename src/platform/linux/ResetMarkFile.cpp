/*
 * Keeps a mark that counts only during the boot it was set in, by storing the boot id in a file
 * and comparing it with the current one.
 */
#include "platform/linux/ResetMarkFile.h"

#include "base/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray FirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(128).trimmed();
}

} // namespace

QByteArray ResetMarkFile::BootId() const {
    return FirstLine(bootIdPath_);
}

bool ResetMarkFile::ThisBoot() {
    const QByteArray boot = BootId();
    // An unreadable file gives an empty line, so two failed reads would otherwise match.
    return !boot.isEmpty() && FirstLine(path_) == boot;
}

Outcome ResetMarkFile::Set() {
    const QByteArray boot = BootId();
    if (boot.isEmpty()) {
        return Fail(QStringLiteral("%1 can't be read").arg(bootIdPath_));
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return ReplaceFileContent(path_, boot + '\n');
}
