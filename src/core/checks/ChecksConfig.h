#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

// One health check of checks.conf: a section of its own, named by its kind.
struct CheckSpec {
    enum class Kind { Command, File, Load, Memory, Ping, Temperature, Pidfile };
    Kind kind = Kind::Command;
    // The section's name, as logs and check-config name it.
    QString name;
    std::chrono::seconds interval{30};
    std::chrono::seconds failAfter{300};
    // command: the program (an absolute path) and its arguments, who runs it, its time limit.
    QStringList argv;
    QString user = QStringLiteral("nobody");
    std::chrono::seconds timeout{10};
    // file, pidfile
    QString path;
    std::chrono::seconds maxAge{300};
    // load: each limit given; 0 for none
    double maxLoad1 = 0;
    double maxLoad5 = 0;
    double maxLoad15 = 0;
    // temperature: the sensor (see HealthProbes::Temperature) and its limit
    QString sensor;
    double maxCelsius = 0;
    // memory, in bytes
    qint64 minAvailable = 0;
    // ping: healthy while at least one of them answers
    QStringList hosts;
    // The check's own repair, in place of [action]'s; the time-out and the number of repairs
    // before the action, when given here.
    QStringList repair;
    std::optional<std::chrono::seconds> repairTimeout;
    std::optional<int> repairMax;
};

struct ActionSpec {
    // Log: nothing but the log line and the metrics (a dry run on a live rig).
    enum class Do { Reboot, Reset, RebootThenReset, Log };
    Do what = Do::Reboot;
    // Run as root when a check starts failing, up to repairMax times in a run of failures, each
    // ended at repairTimeout; empty: none.
    QStringList repair;
    std::chrono::seconds repairTimeout{60};
    int repairMax = 1;
    std::chrono::seconds escalateAfter{300};
};

struct ChecksConfig {
    std::vector<CheckSpec> checks;
    ActionSpec action;
};

// The file's text by its rules: "[section]" lines, "key = value" lines, "#" and ";" comments.
// Unknown sections and keys, a repeated section or key, a value that isn't one and checks
// without "[action] do" are refused: it names what root runs, so nothing is guessed. Nothing,
// with error set ("line N: ..."), when refused.
std::optional<ChecksConfig> ParseChecksConfig(const QByteArray& text, QString* error);

// What would run, one line per check and one for the action, as check-config prints it.
QString DescribeChecks(const ChecksConfig& config);

// The action as the file names it.
QString ActionName(ActionSpec::Do what);
