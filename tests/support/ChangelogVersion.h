#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

// The package's version from the latest entry of debian/changelog, read here on its own rather
// than from the header CMake generates, so a version written anywhere by hand shows. Empty when
// the changelog can't be read (HG_SOURCE_DIR unset).
inline QString ChangelogVersion() {
    QFile changelog(qEnvironmentVariable("HG_SOURCE_DIR") + QStringLiteral("/debian/changelog"));
    if (!changelog.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression entry(QStringLiteral(R"(^\S+ \((?:\d+:)?([^)]+)\))"));
    const QRegularExpressionMatch m = entry.match(QString::fromUtf8(changelog.readLine()));
    return m.hasMatch() ? m.captured(1) : QString();
}
