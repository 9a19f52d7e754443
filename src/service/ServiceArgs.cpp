/*
 * Turns hangguardd's arguments into one ServiceArgs value and holds the help text and the small
 * rules that go with it. ParseServiceArgs walks the arguments once, taking options as it meets
 * them and collecting the remaining words, then matches those words against the commands. Problems
 * with the arguments are reported in the error field, so a caller looks at error before it acts on
 * command. ServiceControl runs the words of a console's request through the same parser and asks
 * WritesSettings whether the settings folder must exist first. SettingsFolderOf is separate: it
 * turns a --config path into a folder and asks the file system what the path is.
 */
#include "service/ServiceArgs.h"

#include "core/CountdownLengths.h"
#include "core/checks/Duration.h"

#include <QFileInfo>

namespace {

// The limits come from the countdown types, so the checks and the usage errors below follow them.
// ServiceHelpText spells the ranges out as plain text (1 to 10 and 2 to 10 minutes) and has to be
// changed by hand along with them.
constexpr int kMinCountdownMinutes = DeviceCountdown::kMinMinutes;
constexpr int kMaxCountdownMinutes = DeviceCountdown::kMaxMinutes;
constexpr int kMinAdapterCountdownMinutes = AdapterCountdown::kMinMinutes;
constexpr int kMaxAdapterCountdownMinutes = AdapterCountdown::kMaxMinutes;

} // namespace

// Options may stand before, between or after the command's words: "set --device /dev/hidraw1 sound
// on" leaves the words set, sound, on. When an option is repeated, its last value counts. The
// command field can already be set when error is filled: "hold xyz" returns Hold together with an
// error.
ServiceArgs ParseServiceArgs(const QStringList& args) {
    ServiceArgs a;
    QStringList words;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the argument after the option and moves i past it, so that the loop doesn't read
        // the value again as a word. An empty value counts as a missing one, and the field then
        // keeps what it had.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                a.error = QStringLiteral("%1 needs a value").arg(arg);
                return;
            }
            into = args[++i];
        };
        // Help and version end the parsing at once, so arguments after them are not looked at and
        // words stays empty. Words are judged after the loop, so "nonsense --help" still gives the
        // help, while an unknown option before --help is an error.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.command = ServiceArgs::Command::Help;
            return a;
        }
        if (arg == QLatin1String("--version")) {
            a.command = ServiceArgs::Command::Version;
            return a;
        }
        if (arg == QLatin1String("--config")) {
            value(a.config);
        } else if (arg == QLatin1String("--device")) {
            value(a.device);
            // The node is compared with what udev names; nothing else is ever opened by it.
            if (a.error.isEmpty() && !a.device.startsWith(QLatin1String("/dev/hidraw"))) {
                // The start of the path alone is compared: /dev/hidraw0 and /dev/hidraw12 pass,
                // /dev/usb/hiddev0 doesn't. A missing value has set error already and keeps its
                // own message.
                a.error = QStringLiteral("--device takes a hidraw node, like /dev/hidraw0");
            }
        } else if (arg == QLatin1String("--metrics-file")) {
            value(a.metricsFile);
        } else if (arg == QLatin1String("--checks")) {
            value(a.checks);
            // Set even when the path given equals the default, which a comparison with
            // kDefaultChecks could not tell apart from no option at all.
            a.checksGiven = true;
        } else if (arg == QLatin1String("--probe")) {
            a.probe = true;
        } else if (arg.startsWith(QLatin1String("-"))) {
            // A word that starts with a dash ends here, negative numbers too: "set countdown -5"
            // is refused as an unknown option, not as a number out of range.
            a.error = QStringLiteral("unknown option %1").arg(arg);
        } else {
            words << arg;
        }
        // The first error ends the loop, so a later argument can't replace its message.
        if (!a.error.isEmpty()) {
            return a;
        }
    }

    a.words = words;
    // The count includes the command's own word: "hold 30m" is 2 and "status" is 1. It records the
    // error without leaving the function, so a branch that goes on to read words[1] must look at
    // a.error first.
    auto expect = [&](int count) {
        if (words.size() != count) {
            a.error = QStringLiteral("\"%1\" takes %2 words").arg(words.join(' ')).arg(count);
        }
    };
    // This comes before the test for no words; otherwise --probe alone would start the service.
    // value(0) gives an empty string for an empty list, where words[0] would be out of range.
    if (a.probe && words.value(0) != QLatin1String("check-config")) {
        a.error = QStringLiteral("--probe goes with check-config");
    } else if (words.isEmpty()) {
        a.command = ServiceArgs::Command::Run;
    } else if (words[0] == QLatin1String("status")) {
        a.command = ServiceArgs::Command::Status;
        expect(1);
    } else if (words[0] == QLatin1String("clear-statistics")) {
        a.command = ServiceArgs::Command::ClearStatistics;
        expect(1);
    } else if (words[0] == QLatin1String("save-baseline")) {
        a.command = ServiceArgs::Command::SaveBaseline;
        expect(1);
    } else if (words[0] == QLatin1String("hold")) {
        a.command = ServiceArgs::Command::Hold;
        expect(2);
        // The test of a.error guards words[1]: a lone "hold" has one word and has failed expect
        // already. For "off", holdSeconds keeps its 0, which ServiceControl::Hold reads as the
        // release.
        if (a.error.isEmpty() && words[1] != QLatin1String("off")) {
            const auto length = ParseDuration(words[1]);
            if (!length) {
                a.error = QStringLiteral("hold takes a duration like 30m or 2h (a week at most), "
                                         "or off");
            } else {
                // Counted in seconds: 30m becomes 1800.
                a.holdSeconds = length->count();
            }
        }
    } else if (words[0] == QLatin1String("reload")) {
        a.command = ServiceArgs::Command::Reload;
        expect(1);
    } else if (words[0] == QLatin1String("check-config")) {
        a.command = ServiceArgs::Command::CheckConfig;
        expect(1);
    } else if (words[0] == QLatin1String("set") && words.size() == 3 &&
               words[1] == QLatin1String("countdown")) {
        a.command = ServiceArgs::Command::SetCountdown;
        bool ok = false;
        // toInt clears ok for text that isn't a whole number, such as "5m". A number out of range
        // stays in the field, so it may be used only when error is empty.
        a.countdownMinutes = words[2].toInt(&ok);
        if (!ok || a.countdownMinutes < kMinCountdownMinutes ||
            a.countdownMinutes > kMaxCountdownMinutes) {
            a.error = QStringLiteral("set countdown takes minutes from %1 to %2")
                          .arg(kMinCountdownMinutes)
                          .arg(kMaxCountdownMinutes);
        }
    } else if (words[0] == QLatin1String("set") && words.size() == 3 &&
               words[1] == QLatin1String("sound")) {
        a.command = ServiceArgs::Command::SetSound;
        // soundOn is false both for "off" and for a wrong word, so the second comparison is what
        // tells them apart.
        a.soundOn = words[2] == QLatin1String("on");
        if (!a.soundOn && words[2] != QLatin1String("off")) {
            a.error = QStringLiteral("set sound takes on or off");
        }
    } else if (words[0] == QLatin1String("set") && words.size() == 3 &&
               words[1] == QLatin1String("adapter-countdown")) {
        a.command = ServiceArgs::Command::SetAdapterCountdown;
        bool ok = false;
        // This countdown has limits and a field of its own: by the ranges in the help, 1 minute is
        // accepted for the watchdog's countdown and refused here.
        a.adapterCountdownMinutes = words[2].toInt(&ok);
        if (!ok || a.adapterCountdownMinutes < kMinAdapterCountdownMinutes ||
            a.adapterCountdownMinutes > kMaxAdapterCountdownMinutes) {
            a.error = QStringLiteral("set adapter-countdown takes minutes from %1 to %2")
                          .arg(kMinAdapterCountdownMinutes)
                          .arg(kMaxAdapterCountdownMinutes);
        }
    } else if (words[0] == QLatin1String("set") && words.size() == 3 &&
               (words[1] == QLatin1String("watch-adapters") ||
                words[1] == QLatin1String("reboot") ||
                words[1] == QLatin1String("use-watchdog-in-reboot"))) {
        // The condition above admits three names, so the last arm can only be
        // use-watchdog-in-reboot. A name added to the condition needs its own arm here, or it
        // would be taken for that one.
        a.command =
            words[1] == QLatin1String("watch-adapters") ? ServiceArgs::Command::SetWatchAdapters
            : words[1] == QLatin1String("reboot")       ? ServiceArgs::Command::SetReboot
                                                  : ServiceArgs::Command::SetUseWatchdogInReboot;
        a.optionOn = words[2] == QLatin1String("on");
        if (!a.optionOn && words[2] != QLatin1String("off")) {
            a.error = QStringLiteral("set %1 takes on or off").arg(words[1]);
        }
    } else {
        // A "set" with a missing or extra word lands here too, because the branches above ask for
        // exactly three words: "set sound" is reported as an unknown command.
        a.error = QStringLiteral("unknown command \"%1\"").arg(words.join(' '));
    }
    return a;
}

// ServiceControl::Next makes the settings folder before it carries out one of these. The
// watchdog's own countdown and sound are sent to the device and so are not listed. The default is
// false: a new command that writes settings must be added here.
bool WritesSettings(ServiceArgs::Command command) {
    switch (command) {
    case ServiceArgs::Command::SaveBaseline:
    case ServiceArgs::Command::SetWatchAdapters:
    case ServiceArgs::Command::SetReboot:
    case ServiceArgs::Command::SetUseWatchdogInReboot:
    case ServiceArgs::Command::SetAdapterCountdown:
        return true;
    default:
        return false;
    }
}

// The ranges, default paths and exit statuses are written out here, apart from the constants they
// describe (ServiceExit, kDefaultConfig, kDefaultChecks), so a change to one needs the same change
// in the other.
QString ServiceHelpText() {
    return QStringLiteral(
        "Usage: hangguardd [--config PATH] [--device /dev/hidrawN] [--metrics-file PATH]\n"
        "                  [--checks PATH] [COMMAND]\n"
        "\n"
        "Feeds the HANGGUARD USB watchdog without a desktop, as a system service.\n"
        "\n"
        "Commands (without one it runs as the service until stopped; while it runs, a\n"
        "command asks the service, which alone talks to the watchdog):\n"
        "  status                 whether the service runs and since when, watchdogs found,\n"
        "                         firmware, countdown, sound, the reset list, display\n"
        "                         adapters now, the saved baseline and every option\n"
        "  set countdown N        the watchdog's countdown before a reset, 1 to 10 minutes\n"
        "  set sound on|off       the watchdog's sound\n"
        "  set watch-adapters on|off\n"
        "                         the adapter watch: a loss of display adapters below the\n"
        "                         baseline starts the adapter countdown\n"
        "  set reboot on|off      at the countdown's end, reboot the machine\n"
        "  set use-watchdog-in-reboot on|off\n"
        "                         20 s before the countdown's end, ask the watchdog to keep\n"
        "                         the machine switched on\n"
        "  set adapter-countdown MINUTES\n"
        "                         the adapter countdown's length, 2 to 10 minutes\n"
        "  clear-statistics       clears the watchdog's reset list\n"
        "  save-baseline          saves the display adapters found now as the baseline\n"
        "  hold DURATION|off      a maintenance hold: for DURATION (30m, 2h) no health\n"
        "                         check's action and no adapter countdown, while the\n"
        "                         heartbeat goes on; kept across restarts of the service\n"
        "  reload                 the running service reads its health checks' file\n"
        "                         again (a refused file leaves the running checks)\n"
        "  check-config           validates the health checks' file and prints what would\n"
        "                         run; with --probe, runs each check's probe once under\n"
        "                         the unit's sandbox and prints what it saw, acting on\n"
        "                         nothing\n"
        "\n"
        "Options:\n"
        "  --config PATH          the settings file (default /etc/hangguard/HG.ini); it\n"
        "                         must be named HG.ini, or PATH names its folder\n"
        "  --device /dev/hidrawN  use this watchdog only (default: the first found)\n"
        "  --metrics-file PATH    the service writes its state there in Prometheus' text\n"
        "                         format (for node_exporter's textfile collector)\n"
        "  --checks PATH          the health checks (default /etc/hangguard/checks.conf,\n"
        "                         none when it is missing); refused unless owned by root\n"
        "                         and writable by nobody else\n"
        "  --probe                with check-config: probe each check once\n"
        "  --help                 this text\n"
        "  --version              the program's version\n"
        "\n"
        "Ending: a system shutdown or reboot sends the watchdog the shutdown notice when\n"
        "the settings ask for it; a plain stop (SIGTERM, Ctrl+C) sends the exit notice.\n"
        "\n"
        "Exit status: 0 done, 1 error, 2 wrong arguments, 3 no watchdog found,\n"
        "4 the watchdog did not answer.\n");
}

// An existing folder is tried first and may have any name; otherwise the last part of the path
// must be HG.ini. "/etc/hangguard/" and "/etc/hangguard/HG.ini" both give "/etc/hangguard" when
// that folder exists. A relative path is completed from the current directory.
Result<QString> SettingsFolderOf(const QString& config) {
    const QFileInfo info(config);
    QString folder;
    if (info.isDir()) {
        folder = info.absoluteFilePath();
    } else if (info.fileName() != QLatin1String("HG.ini")) {
        return Fail(QStringLiteral("the settings file must be named HG.ini: %1").arg(config));
    } else {
        // Worked out from the path's text, so the folder need not exist yet.
        folder = info.absolutePath();
    }
    // The settings path adds its own separator; the root folder is then none at all.
    while (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    // For "/HG.ini" the folder is "/", which the loop cuts down to nothing. "/." still names the
    // root, ends without a separator and keeps the result from being empty.
    return folder.isEmpty() ? QStringLiteral("/.") : folder;
}
