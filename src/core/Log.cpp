#include "core/Log.h"

#include <QtGlobal>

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

void SetMessagePattern(bool toJournal) {
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN")) {
        return;
    }
    qSetMessagePattern(PatternFor(toJournal));
}

} // namespace Log
