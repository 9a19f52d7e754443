#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>

// What hangguardd was asked to do: run as the service, or one command for an admin.
struct ServiceArgs {
    enum class Command {
        Run,
        Status,
        SetCountdown,
        SetSound,
        SetWatchAdapters,
        SetReboot,
        SetUseWatchdogInReboot,
        SetAdapterCountdown,
        ClearStatistics,
        SaveBaseline,
        CheckConfig,
        Hold,
        Reload,
        Help,
        Version
    };

    static constexpr const char* kDefaultConfig = "/etc/hangguard/HG.ini";
    static constexpr const char* kDefaultChecks = "/etc/hangguard/checks.conf";

    Command command = Command::Run;
    QString config = QString::fromLatin1(kDefaultConfig);
    // The only watchdog to use (/dev/hidrawN); empty means the first one found.
    QString device;
    // Where the state is written for Prometheus' textfile collector; empty: nowhere.
    QString metricsFile;
    // The health checks' file; a missing file is no checks unless --checks named it.
    QString checks = QString::fromLatin1(kDefaultChecks);
    bool checksGiven = false;
    // check-config --probe: each check probed once, nothing acted on.
    bool probe = false;
    int countdownMinutes = 0;
    bool soundOn = false;
    // The on|off of the option commands (watch-adapters, reboot, use-watchdog-in-reboot).
    bool optionOn = false;
    int adapterCountdownMinutes = 0;
    // hold: its length in seconds; 0 for "hold off".
    qint64 holdSeconds = 0;
    // The command's words, as a running service is asked them.
    QStringList words;
    // Not empty when the arguments can't be used; the usage error to print.
    QString error;
};

// The exit codes, listed in the help.
namespace ServiceExit {
inline constexpr int kOk = 0;
inline constexpr int kError = 1;
inline constexpr int kUsage = 2;
inline constexpr int kNoWatchdog = 3;
inline constexpr int kNoAnswer = 4;
} // namespace ServiceExit

// args: the arguments after the program's name.
ServiceArgs ParseServiceArgs(const QStringList& args);
QString ServiceHelpText();

// True for the commands that write HG.ini.
bool WritesSettings(ServiceArgs::Command command);

// The settings folder of a --config path, without a separator at its end: the file must be
// named HG.ini, or be a folder to keep it in; why not, otherwise. A folder that doesn't exist
// yet is taken as the file's folder.
Result<QString> SettingsFolderOf(const QString& config);
