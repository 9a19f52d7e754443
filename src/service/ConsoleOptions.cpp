/*
 * Keeps the options of the set command in one table, from which the lookup, the value parsing and
 * the help text all work. A new option of an existing kind therefore needs only a new row. The
 * word typed leads to a row through FindConsoleOption, and the row's kind decides how
 * ParseConsoleOptionValue reads the value.
 */
#include "service/ConsoleOptions.h"

#include "core/Core.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

using Kind = ConsoleOption::Kind;

// The kind and the setter must agree: an OnOff row fills the first member pointer and leaves the
// second null, and an AdapterMinutes row does the reverse. The help shows the rows in this order.
const std::array<ConsoleOption, 4> kOptions{{
    {"watch-adapters", Kind::OnOff, Setting::WatchAdapters, &Core::SetWatchAdapters, nullptr,
     "the adapter watch: a loss of display adapters below the\n"
     "baseline starts the adapter countdown"},
    {"reboot", Kind::OnOff, Setting::RebootByProgram, &Core::SetRebootByProgram, nullptr,
     "at the countdown's end, reboot the machine"},
    {"use-watchdog-in-reboot", Kind::OnOff, Setting::UseHgInReboot, &Core::SetUseHgInReboot,
     nullptr,
     "20 s before the countdown's end, ask the watchdog to keep\n"
     "the machine switched on"},
    {"adapter-countdown", Kind::AdapterMinutes, Setting::CountdownChoice, nullptr,
     &Core::SetCountdownChoice, "the adapter countdown's length, 2 to 10 minutes"},
}};

// The help's column of descriptions.
constexpr int kHelpColumn = 25;

QString Usage(const ConsoleOption& o) {
    return QStringLiteral("set %1 %2")
        .arg(QLatin1String(o.word),
             o.kind == Kind::OnOff ? QStringLiteral("on|off") : QStringLiteral("MINUTES"));
}

} // namespace

// The span looks into the static table, so it stays valid while the program runs.
std::span<const ConsoleOption> ConsoleOptions() {
    return kOptions;
}

// The match is exact, upper and lower case included. An unknown word gives null; otherwise the
// pointer leads into the table and is not the caller's to free.
const ConsoleOption* FindConsoleOption(const QString& word) {
    const auto it = std::find_if(kOptions.begin(), kOptions.end(), [&](const ConsoleOption& o) {
        return word == QLatin1String(o.word);
    });
    return it == kOptions.end() ? nullptr : &*it;
}

ConsoleOptionValue ParseConsoleOptionValue(const ConsoleOption& option, const QString& word) {
    ConsoleOptionValue v;
    switch (option.kind) {
    case Kind::OnOff:
        // Any word but "on" gives 0 at first, and the test below then tells "off" from a wrong
        // word. "On" ends with 0 and an error.
        v.stored = word == QLatin1String("on") ? 1 : 0;
        v.shown = word;
        if (v.stored == 0 && word != QLatin1String("off")) {
            v.error = QStringLiteral("set %1 takes on or off").arg(QLatin1String(option.word));
        }
        break;
    case Kind::AdapterMinutes: {
        bool ok = false;
        const int minutes = word.toInt(&ok);
        // toInt gives 0 for text that is no number, so ok is tested as well as the range.
        if (!ok || minutes < AdapterCountdown::kMinMinutes ||
            minutes > AdapterCountdown::kMaxMinutes) {
            v.error = QStringLiteral("set %1 takes minutes from %2 to %3")
                          .arg(QLatin1String(option.word))
                          .arg(AdapterCountdown::kMinMinutes)
                          .arg(AdapterCountdown::kMaxMinutes);
        }
        // stored and shown are filled in even when an error was set, so a caller must look at
        // error first.
        v.stored = AdapterCountdown::FromMinutes(minutes).choice;
        v.shown = QStringLiteral("%1 minutes").arg(minutes);
        break;
    }
    }
    return v;
}

QString ConsoleOptionsHelp() {
    QString help;
    const QString indent(kHelpColumn, QLatin1Char(' '));
    for (const ConsoleOption& o : kOptions) {
        // "  set reboot on|off" has 19 characters and is padded to 25. "  set watch-adapters
        // on|off" has 27, so its description starts on the next line. The limit of 23 leaves at
        // least two spaces between the columns.
        const QString usage = QStringLiteral("  ") + Usage(o);
        const QStringList lines = QString::fromLatin1(o.help).split(QLatin1Char('\n'));
        // A usage too long for the column stands on a line of its own.
        help += usage.size() < kHelpColumn - 1 ? usage.leftJustified(kHelpColumn)
                                               : usage + QLatin1Char('\n') + indent;
        help += lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return help;
}
