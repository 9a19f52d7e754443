/*
 * Defines the logging categories and the format of their lines.
 */
#include "core/Log.h"

#include <QtGlobal>

Q_LOGGING_CATEGORY(lcDevice, "hangguard.device", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "hangguard.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAdapters, "hangguard.adapters", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPing, "hangguard.ping", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "hangguard.session", QtInfoMsg)

namespace Log {

void SetMessagePattern() {
    // A variable that is set but empty counts as set too.
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN")) {
        return;
    }
    // The conditional part leaves out the category, and its space, for messages of the default
    // category.
    qSetMessagePattern(QStringLiteral(
        "%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category} %{endif}%{type}: %{message}"));
}

QString ErrnoText(int error) {
    return qt_error_string(error);
}

} // namespace Log
