#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The words of a checks.conf value by POSIX shell quoting, as GLib's g_shell_parse_argv splits
// them: 'single' and "double" quotes group, a backslash escapes, nothing is expanded and no
// shell runs. A word that starts with an unquoted # would start a comment there; in a value it
// is refused (comments go on lines of their own), so nothing written is silently dropped.
// Nothing, with why set, when the text is no words or holds a control character but the tab.
std::optional<QStringList> SplitWords(const QString& text, QString* why);

// The words as one line that SplitWords reads back to the same words: a word is quoted only
// when it holds more than letters, digits and -_./:=,+@%.
QString QuoteWords(const QStringList& words);
