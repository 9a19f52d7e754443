#pragma once

#include "core/ConsoleCore.h"

#include <QString>
#include <span>

class Core;

// The HG.ini options that `hangguardd set` changes, one row each: its word, its values, its key
// and how the running service holds it. A new option is a row here, its key and its line of
// `status`.
struct ConsoleOption {
    enum class Kind {
        // on|off, kept as a check box.
        OnOff,
        // The adapter countdown's minutes, kept as its choice.
        AdapterMinutes,
    };
    const char* word;
    Kind kind;
    Setting setting;
    // The core's command that holds it at once (by kind).
    void (Core::*holdOnOff)(bool);
    void (Core::*holdChoice)(int);
    // Its lines in the help, after the command's own.
    const char* help;
};

std::span<const ConsoleOption> ConsoleOptions();
// None for a word no row has.
const ConsoleOption* FindConsoleOption(const QString& word);

// The value as stored from the value word, or the usage error.
struct ConsoleOptionValue {
    int stored = 0;
    // As the answer shows it: "on", "5 minutes".
    QString shown;
    QString error;
};
ConsoleOptionValue ParseConsoleOptionValue(const ConsoleOption& option, const QString& word);

// The options' lines of the help, in the table's order.
QString ConsoleOptionsHelp();
