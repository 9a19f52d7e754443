#include "platform/linux/session/XdgAutorun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <utility>

XdgAutorun::XdgAutorun(QString executablePath, QString autostartFolder)
    : executablePath_(std::move(executablePath)),
      folder_(autostartFolder.isEmpty() ? DefaultFolder() : std::move(autostartFolder)) {}

QString XdgAutorun::DefaultFolder() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base directory rules say.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString XdgAutorun::EntryFileName(const QString& name) {
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("hangguard-") + QString::fromLatin1(hash.left(16).toHex()) +
           QStringLiteral(".desktop");
}

QString XdgAutorun::EntryPath(const QString& name) const {
    return folder_ + u'/' + EntryFileName(name);
}

QString XdgAutorun::EscapeString(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString XdgAutorun::ExecValue(const QString& program) {
    // Always quoted, so no character of the path is taken as a separator or by a shell.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return EscapeString(quoted);
}

QByteArray XdgAutorun::EntryText(const QString& name, const QString& program) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=HangGuard\n");
    text += QStringLiteral("Exec=") + ExecValue(program) + u'\n';
    // A plain string, not Exec-quoted: the desktop skips the entry quietly once the program is
    // gone, instead of failing to start it at every log-on.
    text += QStringLiteral("TryExec=") + EscapeString(program) + u'\n';
    text += QStringLiteral("Icon=hangguard\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-HangGuard-Name=") + EscapeString(name) + u'\n';
    return text.toUtf8();
}

void XdgAutorun::SetAutorun(const QString& name, bool enable) {
    const QString path = EntryPath(name);
    if (!enable) {
        QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(folder_))
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    const QByteArray text = EntryText(name, executablePath_);
    // A failed flush must stop the commit, which would rename a short file into place.
    if (out.write(text) != text.size() || !out.flush()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}
