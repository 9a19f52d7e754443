#include "core/Log.h"

#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDevice, "hangguard.device", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "hangguard.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAdapters, "hangguard.adapters", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPing, "hangguard.ping", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "hangguard.session", QtInfoMsg)

namespace Log {

QString PatternFor(bool toJournal) {
    if (!toJournal) {
        return QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category} "
                              "%{endif}%{type}: %{message}");
    }
    // journald reads a line's priority from a "<N>" before it (SyslogLevelPrefix=, on by
    // default) and stamps the time itself: critical as crit, warning as warning, the rest as
    // info or debug, so that journalctl -p err finds what a rebooted rig's operator looks for.
    return QStringLiteral("%{if-fatal}<2>%{endif}%{if-critical}<2>%{endif}%{if-warning}<4>%{endif}"
                          "%{if-info}<6>%{endif}%{if-debug}<7>%{endif}"
                          "%{if-category}%{category} %{endif}%{type}: %{message}");
}

bool StderrIsJournal() {
    // JOURNAL_STREAM is "device:inode" of the stream systemd connected; it is inherited, so
    // only a stderr that is that very stream counts.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    if (colon <= 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) {
        return false;
    }
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = stream.left(colon).toULongLong(&devOk);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&inoOk);
    return devOk && inoOk && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}

void SetMessagePattern() {
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN")) {
        return;
    }
    qSetMessagePattern(PatternFor(StderrIsJournal()));
}

QString ErrnoText(int error) {
    return qt_error_string(error);
}

} // namespace Log
