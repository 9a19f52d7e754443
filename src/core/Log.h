#pragma once

#include <QLoggingCategory>

// One category per subsystem. Info and above are on by default, debug is off; QT_LOGGING_RULES
// (e.g. "hangguard.*.debug=true") turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcAdapters)
Q_DECLARE_LOGGING_CATEGORY(lcPing)
Q_DECLARE_LOGGING_CATEGORY(lcSession)

namespace Log {

// The line format of stderr: time, category and level before each message. A pattern the user
// set in QT_MESSAGE_PATTERN is kept.
// toJournal: stderr is the journal's stream (JournalStream::IsStderr), and each line starts with
// its syslog priority instead of the time.
void SetMessagePattern(bool toJournal);
// The pattern for a journal's stream or for a console.
QString PatternFor(bool toJournal);

} // namespace Log
